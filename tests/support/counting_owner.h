// An owner for registry objects and services: hands out nothing but itself and counts its
// references atomically, since services may take them from several threads.
#pragma once

#include "qor/object.h"

namespace qortest {

// Lives as long as its maker keeps it: the count only tells whether every reference taken on it
// went back.
class CountingOwner final : public IUnknown {
public:
    CountingOwner() { refs_.Add(); }  // the maker's own reference

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        static constexpr qor::InterfaceEntry<CountingOwner> kInterfaces[] = {
            {&IID_IUnknown, qor::Offer<CountingOwner, IUnknown>},
        };
        return qor::FindInterface(*this, kInterfaces, riid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(refs_.Add()); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(refs_.Remove()); }
    int References() const { return refs_.Value(); }

private:
    qor::RefCount refs_;
};

}  // namespace qortest
