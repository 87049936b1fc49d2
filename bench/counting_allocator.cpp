/*
 * Hands out malloc blocks with the requested size stored just in front of each, and tallies the
 * blocks still out. Alloc and Free alone change the tally; Realloc works through them, so a moved
 * block is counted once. GetSize reads back the stored size.
 */
#include "counting_allocator.h"

#include <cstdlib>
#include <cstring>

namespace qorbench {

namespace {
// Room in front of each block for its size, keeping the block's alignment.
constexpr size_t kHeader = 16;
}  // namespace

HRESULT STDMETHODCALLTYPE CountingAllocator::QueryInterface(REFIID riid, void** out) {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_IMalloc)) return E_NOINTERFACE;
    *out = static_cast<IMalloc*>(this);
    AddRef();
    return S_OK;
}

void* STDMETHODCALLTYPE CountingAllocator::Alloc(SIZE_T cb) {
    auto* block = static_cast<unsigned char*>(std::malloc(cb + kHeader));
    if (block == nullptr) return nullptr;
    std::memcpy(block, &cb, sizeof cb);
    ++live_;
    return block + kHeader;
}

void* STDMETHODCALLTYPE CountingAllocator::Realloc(void* pv, SIZE_T cb) {
    if (pv == nullptr) return Alloc(cb);
    if (cb == 0) {
        Free(pv);
        return nullptr;
    }
    // The old block is freed only after the copy, so when Alloc fails the caller still owns pv,
    // unchanged. Growing 8 bytes to 20 copies 8, and so does shrinking 20 to 8.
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
    SIZE_T cb;
    std::memcpy(&cb, static_cast<unsigned char*>(pv) - kHeader, sizeof cb);
    return cb;
}

CountingAllocator& Allocator() {
    static CountingAllocator allocator;
    return allocator;
}

}  // namespace qorbench
