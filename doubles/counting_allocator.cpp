/*
 * Serves blocks from the C heap with the requested size stored in a header before the pointer
 * handed out; GetSize and Free step back over it, so they work only on pointers from Alloc or
 * Realloc.
 */
#include "counting_allocator.h"

#include <cstdlib>
#include <cstring>

namespace qortest {

namespace {
// More than the size needs, so that a 16-byte alignment from malloc carries over to the caller's
// pointer.
constexpr size_t kHeader = 16;
}

HRESULT STDMETHODCALLTYPE CountingAllocator::QueryInterface(REFIID riid, void** out) {
    static constexpr qor::InterfaceEntry<CountingAllocator> kInterfaces[] = {
        {&IID_IUnknown, qor::Offer<CountingAllocator, IMalloc>},
        {&IID_IMalloc, qor::Offer<CountingAllocator, IMalloc>},
    };
    return qor::FindInterface(*this, kInterfaces, riid, out);
}

void* STDMETHODCALLTYPE CountingAllocator::Alloc(SIZE_T cb) {
    int budget = budget_.load();
    // Negative means no limit. A failed exchange reloads budget: if two threads compete for the
    // last 1, the loser sees 0 and gets null.
    while (budget >= 0) {
        if (budget == 0) return nullptr;
        if (budget_.compare_exchange_weak(budget, budget - 1)) break;
    }
    auto* block = static_cast<unsigned char*>(std::malloc(cb + kHeader));
    if (block == nullptr) return nullptr;
    *reinterpret_cast<SIZE_T*>(block) = cb;
    ++live_;
    return block + kHeader;
}

void* STDMETHODCALLTYPE CountingAllocator::Realloc(void* pv, SIZE_T cb) {
    if (pv == nullptr) return Alloc(cb);
    if (cb == 0) {
        Free(pv);
        return nullptr;
    }
    // A resize always takes a new block and so spends budget too; on refusal pv stays valid and
    // the caller's.
    void* fresh = Alloc(cb);
    if (fresh == nullptr) return nullptr;
    const SIZE_T old = GetSize(pv);
    std::memcpy(fresh, pv, old < cb ? old : cb);
    Free(pv);
    return fresh;
}

void STDMETHODCALLTYPE CountingAllocator::Free(void* pv) {
    if (pv == nullptr) return;
    --live_;
    std::free(static_cast<unsigned char*>(pv) - kHeader);
}

SIZE_T STDMETHODCALLTYPE CountingAllocator::GetSize(void* pv) {
    return *reinterpret_cast<SIZE_T*>(static_cast<unsigned char*>(pv) - kHeader);
}

}  // namespace qortest
