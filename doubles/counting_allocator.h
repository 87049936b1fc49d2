// The allocator a client hands to the system, as the tests and the benchmarks play the client:
// it counts its live blocks and references, and can be told to refuse allocations.
#pragma once

#include <atomic>

#include "qor/object.h"

namespace qortest {

// An IMalloc that counts its live blocks and references, and can be told to refuse the
// allocations after the first n. It lives as long as its maker keeps it: the count only tells
// whether every reference handed out came back.
class CountingAllocator final : public IMalloc {
public:
    CountingAllocator() { refs_.Add(); }  // the maker's own reference

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(refs_.Add()); }
    ULONG STDMETHODCALLTYPE Release() override {
        return static_cast<ULONG>(refs_.Remove([this](int32_t, int32_t) { liveAtRelease_ = live_.load(); }));
    }
    void* STDMETHODCALLTYPE Alloc(SIZE_T cb) override;
    void* STDMETHODCALLTYPE Realloc(void* pv, SIZE_T cb) override;
    void STDMETHODCALLTYPE Free(void* pv) override;
    SIZE_T STDMETHODCALLTYPE GetSize(void* pv) override;
    int STDMETHODCALLTYPE DidAlloc(void*) override { return -1; }
    void STDMETHODCALLTYPE HeapMinimize() override {}

    int LiveBlocks() const { return live_; }
    int References() const { return refs_.Value(); }
    // Blocks still live when Release was last called: shows whether an owner freed what it made
    // with the allocator before giving the allocator back.
    int LiveBlocksAtLastRelease() const { return liveAtRelease_; }
    // Allocations after the next n fail; -1 lets all through.
    void FailAfter(int n) { budget_ = n; }

private:
    qor::RefCount refs_;
    std::atomic<int> live_{0};
    std::atomic<int> budget_{-1};
    std::atomic<int> liveAtRelease_{-1};
};

}  // namespace qortest
