// What a registry handle names and what it may do: the predefined root or an entry of the
// handle table, and the rights checked as the platform checks them.
#pragma once

#include "handles.h"
#include "store.h"

namespace qor::registry {

struct HandleTarget {
    int64_t key = 0;
    REGSAM access = 0;
    bool predefined = false;
};

// ERROR_INVALID_HANDLE for a null, closed or unknown handle.
LONG ResolveHandle(HKEY handle, HandleTarget* target);

// Every right a key grants: all of them, or reading only when the store may not be written.
REGSAM GrantedAccess(const Session& s);
// The rights a handle holds in this session (the predefined root holds what the store grants).
REGSAM HandleAccess(const HandleTarget& target, const Session& s);
// The specific rights a requested mask stands for: generic rights mapped, the view selectors
// of 64-bit systems and unknown bits ignored, MAXIMUM_ALLOWED giving whatever is granted.
REGSAM MapRequestedAccess(REGSAM requested, REGSAM granted);

}  // namespace qor::registry
