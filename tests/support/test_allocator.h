// Test doubles for the allocator a client hands to the system.
#pragma once

#include <atomic>
#include <string>

#include <gtest/gtest.h>

#include "qor/qor.h"

namespace qortest {

// An IMalloc that counts its live blocks and references, and can be told to refuse the
// allocations after the first n.
class CountingAllocator final : public IMalloc {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs_); }
    ULONG STDMETHODCALLTYPE Release() override {
        liveAtRelease_ = live_.load();
        return static_cast<ULONG>(--refs_);
    }
    void* STDMETHODCALLTYPE Alloc(SIZE_T cb) override;
    void* STDMETHODCALLTYPE Realloc(void* pv, SIZE_T cb) override;
    void STDMETHODCALLTYPE Free(void* pv) override;
    SIZE_T STDMETHODCALLTYPE GetSize(void* pv) override;
    int STDMETHODCALLTYPE DidAlloc(void*) override { return -1; }
    void STDMETHODCALLTYPE HeapMinimize() override {}

    int LiveBlocks() const { return live_; }
    int References() const { return refs_; }
    // Blocks still live when Release was last called: shows whether an owner freed what it made
    // with the allocator before giving the allocator back.
    int LiveBlocksAtLastRelease() const { return liveAtRelease_; }
    // Allocations after the next n fail; -1 lets all through.
    void FailAfter(int n) { budget_ = n; }

private:
    std::atomic<int> refs_{1};  // the test's own reference
    std::atomic<int> live_{0};
    std::atomic<int> budget_{-1};
    std::atomic<int> liveAtRelease_{-1};
};

// An allocator source that refuses IMalloc with a given code.
class RefusingSource final : public IUnknown {
public:
    explicit RefusingSource(HRESULT code) : code_(code) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        if (out != nullptr) *out = nullptr;
        return code_;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs_; }
    int References() const { return static_cast<int>(refs_); }

private:
    HRESULT code_;
    std::atomic<ULONG> refs_{1};
};

// Runs f and returns what it wrote to standard output.
template <typename F>
std::string CaptureStdout(F&& f) {
    fflush(stdout);
    testing::internal::CaptureStdout();
    f();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// The function in slot n of an interface's table, as a separately built client reaches it.
template <typename Fn>
Fn Slot(const void* iface, int n) {
    auto* const* table = *static_cast<void* const* const*>(iface);
    return reinterpret_cast<Fn>(table[n]);
}

// UTF-16 text of a narrow ASCII literal, for building OLECHAR strings at run time.
std::basic_string<OLECHAR> Ole(const char* text);

std::string GuidText(const GUID& id);

}  // namespace qortest
