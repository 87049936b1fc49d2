// Test doubles for the allocator a client hands to the system, and the tests' small helpers.
#pragma once

#include <atomic>
#include <string>

#include <gtest/gtest.h>

#include "counting_allocator.h"
#include "qor/qor.h"

namespace qortest {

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
