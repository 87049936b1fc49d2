#include "call.h"

namespace qor::registry {

LONG RunKeyCall(const KeyCall& call, KeyWork work, void* context) {
    std::vector<Text> names;
    bool overlong = false;
    if (call.takesPath) {
        if (LONG error = SplitKeyPath(call.path, &names, &overlong)) return error;
    }
    HandleTarget handle;
    if (LONG error = ResolveHandle(call.handle, &handle)) return error;
    Transaction transaction = call.transaction;
    if (transaction == Transaction::Statement && names.size() > kWalkStep) transaction = Transaction::Read;
    return WithSession(transaction, [&](Session& s) -> LONG {
        if ((HandleAccess(handle, s) & call.required) != call.required) return ERROR_ACCESS_DENIED;
        return work(KeyContext{s, handle, handle.key, names, overlong}, context);
    });
}

}  // namespace qor::registry
