// The allocator the benchmarks hand to the system as its client: it counts the blocks it has
// handed out and not taken back, so a case can show that what the system makes for the client
// is given back.
#pragma once

#include <atomic>

#include "qor/qor.h"

namespace qorbench {

class CountingAllocator final : public IMalloc {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs_); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--refs_); }
    void* STDMETHODCALLTYPE Alloc(SIZE_T cb) override;
    void* STDMETHODCALLTYPE Realloc(void* pv, SIZE_T cb) override;
    void STDMETHODCALLTYPE Free(void* pv) override;
    SIZE_T STDMETHODCALLTYPE GetSize(void* pv) override;
    int STDMETHODCALLTYPE DidAlloc(void*) override { return -1; }
    void STDMETHODCALLTYPE HeapMinimize() override {}

    long LiveBlocks() const { return live_; }

private:
    std::atomic<long> refs_{1};  // the benchmarks' own, never given up: the allocator is static
    std::atomic<long> live_{0};
};

// The client's allocator of every System Manager the benchmarks connect.
CountingAllocator& Allocator();

}  // namespace qorbench
