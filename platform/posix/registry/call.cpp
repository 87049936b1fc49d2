#include "call.h"

namespace qor::registry {

LONG RunKeyCall(const KeyCall& call, KeyWork work, void* context) {
    std::vector<Text> names;
    if (call.takesPath) {
        if (LONG error = SplitKeyPath(call.path, &names)) return error;
    }
    HandleTarget handle;
    if (LONG error = ResolveHandle(call.handle, &handle)) return error;
    // A path too long for one statement's walk is walked in a transaction.
    const bool oneStatement = call.transaction == Transaction::Statement && names.size() <= kWalkStep;
    const Transaction transaction = oneStatement || call.transaction != Transaction::Statement ? call.transaction
                                                                                              : Transaction::Read;
    return WithSession(transaction, [&](Session& s) -> LONG {
        if ((HandleAccess(handle, s) & call.required) != call.required) return ERROR_ACCESS_DENIED;
        // The root is never deleted, and is not volatile.
        KeyRow key{.id = handle.key};
        const bool lookUp = !handle.predefined && !call.findsKey;
        if (lookUp) {
            if (LONG error = FindKey(s, handle.key, &key)) return error;
        }
        return work(KeyContext{s, handle, key, names}, context);
    });
}

}  // namespace qor::registry
