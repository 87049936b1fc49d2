/*
 * Resolves registry handles to keys and works out the access rights that go with them and with a
 * request.
 */
#include "access.h"

#include "keys.h"

namespace qor::registry {

LONG ResolveHandle(HKEY handle, HandleTarget* target) {
    if (handle == HKEY_LOCAL_MACHINE) {
        *target = {kRootKey, KEY_ALL_ACCESS, true};
        return ERROR_SUCCESS;
    }
    OpenKey open;
    // On failure target stays unwritten.
    if (LONG error = FindHandle(handle, &open)) return error;
    *target = {open.key, open.access, false};
    return ERROR_SUCCESS;
}

REGSAM GrantedAccess(const Session& s) { return (s.ReadOnly() ? KEY_READ : KEY_ALL_ACCESS) | SYNCHRONIZE; }

REGSAM HandleAccess(const HandleTarget& target, const Session& s) {
    // A predefined handle's stored KEY_ALL_ACCESS is passed over, so a read-only session yields
    // KEY_READ with SYNCHRONIZE; an opened handle keeps its recorded rights.
    return target.predefined ? GrantedAccess(s) : target.access;
}

REGSAM MapRequestedAccess(REGSAM requested, REGSAM granted) {
    // Bits outside these masks drop out, the generic ones being translated below. Only
    // MAXIMUM_ALLOWED consults granted, so the result can exceed it: GENERIC_WRITE gives KEY_WRITE
    // even when granted is read-only.
    REGSAM rights = requested & (KEY_ALL_ACCESS | SYNCHRONIZE);
    if (requested & GENERIC_READ) rights |= KEY_READ;
    if (requested & GENERIC_WRITE) rights |= KEY_WRITE;
    if (requested & GENERIC_EXECUTE) rights |= KEY_EXECUTE;
    if (requested & GENERIC_ALL) rights |= KEY_ALL_ACCESS;
    if (requested & MAXIMUM_ALLOWED) rights |= granted;
    return rights;
}

}  // namespace qor::registry
