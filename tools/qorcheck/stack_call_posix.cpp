// Natively the caller takes the arguments off the stack again: a call always balances.
#include "stack_call.h"

namespace qorcheck {

HRESULT CallEntry(QOR_GETSERVICEOBJECT entry, const EntryArguments& a, std::string& imbalance) {
    imbalance.clear();
    return entry(a.context, a.profile, a.allocator, a.owner, a.encoding, a.locale, a.type, a.id, a.iid, a.out);
}

HRESULT CallScopeFactoryOperation1(IqorScopeFactory* factory, ULONG_PTR a1, ULONG_PTR a2, ULONG_PTR a3, ULONG_PTR a4,
                                   std::string& imbalance) {
    imbalance.clear();
    return factory->ScopeFactoryOperation1(a1, a2, a3, a4);
}

HRESULT CallScopeFactoryOperation2(IqorScopeFactory* factory, ULONG_PTR a1, ULONG_PTR a2, std::string& imbalance) {
    imbalance.clear();
    return factory->ScopeFactoryOperation2(a1, a2);
}

}  // namespace qorcheck
