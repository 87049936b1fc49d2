// The start every exported call on a key makes: the key path it names split into names, the
// handle resolved, a transaction opened, the handle's rights checked and its key found. The
// call's own work then runs in that transaction.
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
    // reads in a transaction.
    Transaction transaction = Transaction::Read;
    // The work tells a deleted key by its own statements (as a call of one statement must):
    // the key is not looked up first.
    bool findsKey = false;
    // Rights the handle must hold, checked before its key is looked for.
    REGSAM required = 0;
};

// What the work of a call is given.
struct KeyContext {
    Session& s;
    const HandleTarget& handle;
    const KeyRow& key;  // the handle's key (only its row id when the work finds it itself)
    const std::vector<Text>& names;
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
