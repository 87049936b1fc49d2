// A table-driven QueryInterface: each object lists the identifiers it answers, in the order they
// are tested, and what each one gives.
#pragma once

#include <cstddef>

#include "qor/qor.h"

namespace qor {

template <typename T>
struct InterfaceEntry {
    const IID* iid;
    // The interface with a reference added, or null when the object does not offer it at this
    // moment (testing goes on with the next row). A row without resolver refuses its identifier.
    IUnknown* (*resolve)(T& self);
};

// Resolver of an interface the object implements itself.
template <typename T, typename I>
IUnknown* Offer(T& self) {
    I* iface = static_cast<I*>(&self);
    iface->AddRef();
    return iface;
}

// The first row whose identifier matches decides; *out is the caller's to have cleared.
template <typename T, size_t N>
HRESULT FindInterface(T& self, const InterfaceEntry<T> (&table)[N], REFIID riid, void** out) {
    for (const InterfaceEntry<T>& row : table) {
        if (!IsEqualGUID(riid, *row.iid)) continue;
        if (row.resolve == nullptr) return E_NOINTERFACE;
        if (IUnknown* found = row.resolve(self)) {
            *out = found;
            return S_OK;
        }
    }
    return E_NOINTERFACE;
}

}  // namespace qor
