// An allocator source that refuses IMalloc with a given code.
#pragma once

#include "qor/object.h"

namespace qortest {

// Misbehaves on purpose: it answers every identifier, IUnknown included, with its code and no
// interface, as a broken source would; so its QueryInterface is no table of the kit's. It lives
// as long as its maker keeps it.
class RefusingSource final : public IUnknown {
public:
    explicit RefusingSource(HRESULT code) : code_(code) { refs_.Add(); }  // the maker's own reference
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        if (out != nullptr) *out = nullptr;
        return code_;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(refs_.Add()); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(refs_.Remove()); }
    int References() const { return refs_.Value(); }

private:
    HRESULT code_;
    qor::RefCount refs_;
};

}  // namespace qortest
