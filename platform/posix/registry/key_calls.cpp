// Opening, creating, enumerating, deleting and closing keys.
#include <cstring>
#include <vector>

#include "call.h"

namespace qor::registry {
namespace {

// The key the path names: ERROR_FILE_NOT_FOUND at the first name missing, and a name longer than
// the platform allows refused where the walk reaches it.
LONG Walk(const KeyContext& call, KeyRow* found) {
    size_t depth = 0;
    if (LONG error = WalkPath(call.s, call.key, call.names, found, &depth)) return error;
    return call.overlong ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
}

HKEY OpenedHandle(bool rootItself, HKEY given, const KeyRow& key, REGSAM rights) {
    // The predefined root opened again is the predefined root; created again, it is a new
    // handle like any other.
    if (rootItself) return given;
    return AddHandle({key.id, rights});
}

}  // namespace
}  // namespace qor::registry

using namespace qor::registry;

QOR_PLATFORM_API LSTATUS RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
    if (phkResult == nullptr) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    return Guarded([&]() -> LONG {
        KeyRow key;
        REGSAM rights = 0;
        bool rootItself = false;
        const KeyCall start{.handle = hKey, .path = lpSubKey, .transaction = Transaction::Read};
        LONG error = OnKey(start, [&](const KeyContext& call) -> LONG {
            if (LONG e = Walk(call, &key)) return e;
            rootItself = call.handle.predefined && call.names.empty();
            // The new handle's rights come from the key, not from the handle it was opened by.
            const REGSAM granted = GrantedAccess(call.s);
            rights = MapRequestedAccess(samDesired, granted);
            return (rights & ~granted) != 0 ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
        });
        if (error != ERROR_SUCCESS) return error;
        HKEY opened = OpenedHandle(rootItself, hKey, key, rights);
        if (opened == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
        *phkResult = opened;
        return ERROR_SUCCESS;
    });
}

QOR_PLATFORM_API LSTATUS RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions,
                                         REGSAM samDesired, const LPSECURITY_ATTRIBUTES, PHKEY phkResult,
                                         LPDWORD lpdwDisposition) {
    // Refused before any other argument is looked at, and before any output is written.
    if (Reserved != 0) return ERROR_INVALID_PARAMETER;
    if (phkResult == nullptr) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    return Guarded([&]() -> LONG {
        const Text keyClass = Widen(lpClass);
        const bool isVolatile = (dwOptions & REG_OPTION_VOLATILE) != 0;
        KeyRow key;
        REGSAM rights = 0;
        DWORD disposition = REG_OPENED_EXISTING_KEY;
        const KeyCall start{.handle = hKey, .path = lpSubKey, .transaction = Transaction::Write};
        LONG error = OnKey(start, [&](const KeyContext& call) -> LONG {
            // Nothing is made of a path the platform refuses, not even the levels before the
            // name it refuses.
            if (call.overlong) return ERROR_INVALID_PARAMETER;
            Session& s = call.s;
            const std::vector<Text>& names = call.names;
            size_t level = 0;
            const LONG walked = WalkPath(s, call.key, names, &key, &level);
            if (walked != ERROR_SUCCESS && walked != ERROR_FILE_NOT_FOUND) return walked;
            const REGSAM granted = GrantedAccess(s);
            rights = MapRequestedAccess(samDesired, granted);
            if ((rights & ~granted) != 0) return ERROR_ACCESS_DENIED;
            if (walked == ERROR_SUCCESS) return ERROR_SUCCESS;

            // The keys the new ones go below are opened afresh for creating them: the rights of
            // the handle they were named through do not matter, only what the store grants.
            if ((GrantedAccess(s) & KEY_CREATE_SUB_KEY) == 0) return ERROR_ACCESS_DENIED;
            // Volatile keys vanish with the session that made them; nothing lasting may hang below.
            if (key.isVolatile && !isVolatile) return ERROR_CHILD_MUST_BE_VOLATILE;
            for (; level < names.size(); ++level) {
                if (LONG e = CreateSubkey(s, key.id, names[level], keyClass, isVolatile, &key)) return e;
            }
            disposition = REG_CREATED_NEW_KEY;
            return ERROR_SUCCESS;
        });
        if (error != ERROR_SUCCESS) return error;
        HKEY opened = AddHandle({key.id, rights});
        if (opened == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
        *phkResult = opened;
        if (lpdwDisposition != nullptr) *lpdwDisposition = disposition;
        return ERROR_SUCCESS;
    });
}

QOR_PLATFORM_API LSTATUS RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                                       LPSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
    if (lpName == nullptr || lpcchName == nullptr || lpReserved != nullptr) return ERROR_INVALID_PARAMETER;
    return Guarded([&]() -> LONG {
        SubkeyRow subkey;
        const KeyCall start{.handle = hKey, .transaction = Transaction::Read, .required = KEY_ENUMERATE_SUB_KEYS};
        LONG error = OnKey(start, [&](const KeyContext& call) -> LONG {
            return SubkeyAt(call.s, call.key, dwIndex, &subkey);
        });
        if (error != ERROR_SUCCESS) return error;

        // Nothing is written unless the name and the class both fit with their terminators.
        const std::string name = Narrow(subkey.name.data(), subkey.name.size());
        const std::string keyClass = Narrow(subkey.keyClass.data(), subkey.keyClass.size());
        const bool wantClass = lpClass != nullptr && lpcchClass != nullptr;
        if (name.size() >= *lpcchName) return ERROR_MORE_DATA;
        if (wantClass && keyClass.size() >= *lpcchClass) return ERROR_MORE_DATA;
        std::memcpy(lpName, name.c_str(), name.size() + 1);
        *lpcchName = static_cast<DWORD>(name.size());
        if (wantClass) std::memcpy(lpClass, keyClass.c_str(), keyClass.size() + 1);
        if (lpcchClass != nullptr) *lpcchClass = static_cast<DWORD>(keyClass.size());
        if (lpftLastWriteTime != nullptr) {
            lpftLastWriteTime->dwLowDateTime = static_cast<DWORD>(subkey.written);
            lpftLastWriteTime->dwHighDateTime = static_cast<DWORD>(subkey.written >> 32);
        }
        return ERROR_SUCCESS;
    });
}

QOR_PLATFORM_API LSTATUS RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
    if (lpSubKey == nullptr) return ERROR_INVALID_PARAMETER;
    return Guarded([&]() -> LONG {
        const KeyCall start{.handle = hKey, .path = lpSubKey, .transaction = Transaction::Write};
        return OnKey(start, [&](const KeyContext& call) -> LONG {
            Session& s = call.s;
            KeyRow victim;
            if (LONG e = Walk(call, &victim)) return e;
            // The key is opened afresh for deletion, even when it is the handle's own key: its
            // rights decide, not the handle's.
            if ((GrantedAccess(s) & DELETE) == 0 || victim.id == kRootKey) return ERROR_ACCESS_DENIED;
            bool hasSubkeys = false;
            if (LONG e = HasSubkeys(s, victim.id, &hasSubkeys)) return e;
            if (hasSubkeys) return ERROR_ACCESS_DENIED;
            return RemoveKey(s, victim);
        });
    });
}

QOR_PLATFORM_API LSTATUS RegCloseKey(HKEY hKey) {
    if (hKey == HKEY_LOCAL_MACHINE) return ERROR_SUCCESS;
    return RemoveHandle(hKey);
}

QOR_PLATFORM_API LONG QorRegistryOpenHandleCount() { return CountHandles(); }
