/*
 * Serves memory from malloc with each block's size stored in front of it, counts the live blocks,
 * and refuses requests once a budget is used up. Callers hold the address behind the header, so a
 * block must go back through this allocator and not to free. Two helpers widen narrow text and
 * write a GUID as text.
 */
#include "test_allocator.h"

#include <cstdio>
#include <cstdlib>

namespace qortest {

namespace {
constexpr size_t kHeader = 16;
}

HRESULT STDMETHODCALLTYPE CountingAllocator::QueryInterface(REFIID riid, void** out) {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_IMalloc)) return E_NOINTERFACE;
    *out = static_cast<IMalloc*>(this);
    AddRef();
    return S_OK;
}

void* STDMETHODCALLTYPE CountingAllocator::Alloc(SIZE_T cb) {
    // A negative budget means no limit. With 2, two calls succeed and the third gets null; a
    // failed exchange reloads the budget, so concurrent calls cannot overspend it.
    int budget = budget_.load();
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
    // The new block comes first, so a refusal leaves the old one valid.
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

std::basic_string<OLECHAR> Ole(const char* text) {
    std::basic_string<OLECHAR> out;
    // Going through unsigned char keeps 0xE9 as 0x00E9 where char is signed.
    for (; *text != 0; ++text) out.push_back(static_cast<OLECHAR>(static_cast<unsigned char>(*text)));
    return out;
}

std::string GuidText(const GUID& id) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", static_cast<unsigned long>(id.Data1),
                  unsigned{id.Data2}, unsigned{id.Data3}, unsigned{id.Data4[0]}, unsigned{id.Data4[1]}, unsigned{id.Data4[2]},
                  unsigned{id.Data4[3]}, unsigned{id.Data4[4]}, unsigned{id.Data4[5]}, unsigned{id.Data4[6]},
                  unsigned{id.Data4[7]});
    return buffer;
}

}  // namespace qortest
