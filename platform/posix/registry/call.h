// The start every exported call on a key makes: the key path it names split into names, the
// handle resolved, a transaction opened and the handle's rights checked. The call's own work
// then runs in that transaction, on the handle's key. Its first statement finds the key with
// what it reads or writes anyway (the walk down the path, the value, the subkey, the mark of
// the key written) and answers ERROR_KEY_DELETED when it is gone: no statement of its own
// looks the key up first.
#pragma once

#include <type_traits>
#include <vector>

#include "access.h"
#include "keys.h"

namespace qor::registry {

struct KeyCall {
    HKEY handle = nullptr;
    // The key path below the handle's key, for the calls that take one (null: none, the key
    // itself); split before the handle is looked at, as the platform does.
    const char* path = nullptr;
    bool takesPath = false;
    // A call of one statement whose path needs more than one (more than kWalkStep names)
    // reads in a transaction instead.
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

using KeyWork = LONG (*)(const KeyContext& call, void* context);
LONG RunKeyCall(const KeyCall& call, KeyWork work, void* context);

template <typename F>
LONG OnKey(const KeyCall& call, F&& work) {
    using Work = std::remove_reference_t<F>;
    return RunKeyCall(
        call, [](const KeyContext& key, void* context) -> LONG { return (*static_cast<Work*>(context))(key); },
        static_cast<void*>(&work));
}

}  // namespace qor::registry
