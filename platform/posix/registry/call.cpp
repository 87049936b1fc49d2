/*
 * A bad path or handle ends the call before RunSession is reached; rights are checked inside it,
 * since HandleAccess needs the session.
 */
#include "call.h"

namespace qor::registry {

LONG OnKey(const KeyCall& call, FunctionRef<LONG(const KeyContext&)> work) {
    std::vector<Text> names;
    bool overlong = false;
    if (LONG error = SplitKeyPath(call.path, &names, &overlong)) return error;
    HandleTarget handle;
    if (LONG error = ResolveHandle(call.handle, &handle)) return error;
    return RunSession(call.transaction, [&](Session& s) -> LONG {
        // Holding only some of the required bits is refused; required 0 passes.
        if ((HandleAccess(handle, s) & call.required) != call.required) return ERROR_ACCESS_DENIED;
        return work(KeyContext{s, handle, handle.key, names, overlong});
    });
}

}  // namespace qor::registry
