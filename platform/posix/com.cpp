// The COM task allocator and identifier generation.
#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

#include "qor/platform.h"

namespace {

// Every block carries its size in front of it, so GetSize can answer; the header keeps the
// caller's block aligned for any type.
constexpr size_t kHeader = alignof(std::max_align_t);

void* BlockStart(void* pv) { return static_cast<unsigned char*>(pv) - kHeader; }

class TaskAllocator final : public IMalloc {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_INVALIDARG;
        *ppv = nullptr;
        if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_IMalloc)) return E_NOINTERFACE;
        *ppv = static_cast<IMalloc*>(this);
        AddRef();
        return S_OK;
    }
    // The task allocator lives as long as the process; the count is kept for its callers only.
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        const ULONG left = --refs_;
        return left == 0 ? 1 : left;
    }

    void* Alloc(SIZE_T cb) override {
        if (cb > SIZE_MAX - kHeader) return nullptr;
        auto* block = static_cast<unsigned char*>(std::malloc(cb + kHeader));
        if (block == nullptr) return nullptr;
        *reinterpret_cast<SIZE_T*>(block) = cb;
        return block + kHeader;
    }
    void* Realloc(void* pv, SIZE_T cb) override {
        if (pv == nullptr) return Alloc(cb);
        if (cb == 0) {
            Free(pv);
            return nullptr;
        }
        if (cb > SIZE_MAX - kHeader) return nullptr;
        auto* block = static_cast<unsigned char*>(std::realloc(BlockStart(pv), cb + kHeader));
        if (block == nullptr) return nullptr;
        *reinterpret_cast<SIZE_T*>(block) = cb;
        return block + kHeader;
    }
    void Free(void* pv) override {
        if (pv != nullptr) std::free(BlockStart(pv));
    }
    SIZE_T GetSize(void* pv) override {
        if (pv == nullptr) return static_cast<SIZE_T>(-1);
        return *static_cast<SIZE_T*>(BlockStart(pv));
    }
    // Whether an arbitrary pointer came from here cannot be told: -1, as the platform allows.
    int DidAlloc(void* pv) override { return pv == nullptr ? 0 : -1; }
    void HeapMinimize() override {}

private:
    std::atomic<ULONG> refs_{1};
};

TaskAllocator& TheTaskAllocator() {
    static TaskAllocator allocator;
    return allocator;
}

}  // namespace

QOR_PLATFORM_API HRESULT CoGetMalloc(DWORD dwMemContext, IMalloc** ppMalloc) {
    if (ppMalloc == nullptr) return E_INVALIDARG;
    *ppMalloc = nullptr;
    if (dwMemContext != MEMCTX_TASK) return E_INVALIDARG;
    IMalloc* allocator = &TheTaskAllocator();
    allocator->AddRef();
    *ppMalloc = allocator;
    return S_OK;
}

QOR_PLATFORM_API HRESULT CoCreateGuid(GUID* pguid) {
    if (pguid == nullptr) return E_INVALIDARG;
    unsigned char bytes[16];
    size_t have = 0;
    while (have < sizeof bytes) {
        const ssize_t got = getrandom(bytes + have, sizeof bytes - have, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return static_cast<HRESULT>(0x80070000u | static_cast<unsigned>(errno & 0xFFFF));
        }
        have += static_cast<size_t>(got);
    }
    std::memcpy(pguid, bytes, sizeof bytes);
    pguid->Data3 = static_cast<uint16_t>((pguid->Data3 & 0x0FFF) | 0x4000);  // version 4
    pguid->Data4[0] = static_cast<uint8_t>((pguid->Data4[0] & 0x3F) | 0x80);  // RFC 4122 variant
    return S_OK;
}
