// An owner for registry objects and services: hands out nothing but itself and counts its
// references atomically, since services may take them from several threads.
#pragma once

#include <atomic>

#include "qor/qor.h"

namespace qortest {

class CountingOwner final : public IUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (out == nullptr) return E_INVALIDARG;
        *out = nullptr;
        if (!IsEqualGUID(riid, IID_IUnknown)) return E_NOINTERFACE;
        *out = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs_); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--refs_); }
    int References() const { return refs_; }

private:
    std::atomic<int> refs_{1};  // the test's own
};

}  // namespace qortest
