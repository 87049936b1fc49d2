// Calls into a module through the entry point and through interface slots, as the binding and a
// client make them. Where the convention has the callee take its arguments off the stack
// (__stdcall on 32-bit Windows), the call also tells whether it took exactly as many bytes as the
// declared arguments fill: a callee compiled with other arguments or another convention leaves
// the caller's stack wrong. Elsewhere the caller cleans up and every call balances.
#pragma once

#include <string>

#include "qor/qor.h"

namespace qorcheck {

struct EntryArguments {
    uint32_t context;
    OLECHAR* profile;
    IMalloc* allocator;
    IUnknown* owner;
    int32_t encoding;
    const OLECHAR* locale;
    const GUID* type;
    const GUID* id;
    const GUID* iid;
    void** out;
};

// The call's result; imbalance is empty, or says how the stack was left.
HRESULT CallEntry(QOR_GETSERVICEOBJECT entry, const EntryArguments& args, std::string& imbalance);
HRESULT CallScopeFactoryOperation1(IqorScopeFactory* factory, ULONG_PTR a1, ULONG_PTR a2, ULONG_PTR a3, ULONG_PTR a4,
                                   std::string& imbalance);
HRESULT CallScopeFactoryOperation2(IqorScopeFactory* factory, ULONG_PTR a1, ULONG_PTR a2, std::string& imbalance);

}  // namespace qorcheck
