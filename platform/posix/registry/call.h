// The start every exported call on a key makes: the key path it names split into names, the
// handle resolved, the store's session opened and the handle's rights checked. The call's own
// work then runs in that session, on the handle's key. Its first statement finds the key with
// what it reads or writes anyway (the walk down the path, the value, the subkey, the mark of
// the key written) and answers ERROR_KEY_DELETED when it is gone: no statement of its own
// looks the key up first.
#pragma once

#include <new>
#include <vector>

#include "access.h"
#include "function_ref.h"
#include "keys.h"

namespace qor::registry {

struct KeyCall {
    HKEY handle = nullptr;
    // The key path below the handle's key (null: none, the key itself); split before the
    // handle is looked at, as the platform does.
    const char* path = nullptr;
    Transaction transaction = Transaction::Read;
    // Rights the handle must hold, checked before its key is looked for.
    REGSAM required = 0;
};

// What the work of a call is given.
struct KeyContext {
    Session& s;
    const HandleTarget& handle;
    int64_t key;  // the handle's key, as the handle names it: it may be gone
    const std::vector<Text>& names;
    // The path goes on with a name longer than the platform allows: names holds those before it.
    bool overlong;
};

// The work may run more than once (see RunSession) and sets its results afresh each time.
LONG OnKey(const KeyCall& call, FunctionRef<LONG(const KeyContext&)> work);

// The body of an exported call: memory running out is an error number, never an exception
// leaving the platform layer.
template <typename F>
LONG Guarded(F&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

}  // namespace qor::registry
