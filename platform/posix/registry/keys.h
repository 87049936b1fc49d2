// The keys and values of the emulated registry as rows of the store. Each function works
// inside the caller's session and binds every name as a parameter.
#pragma once

#include <string>

#include "names.h"
#include "store.h"

namespace qor::registry {

// HKEY_LOCAL_MACHINE itself: the one key without a parent.
inline constexpr int64_t kRootKey = 1;

struct KeyRow {
    int64_t id = 0;
    bool isVolatile = false;
};

struct SubkeyRow {
    Text name;
    Text keyClass;
    uint64_t written = 0;  // FILETIME: 100 ns units since 1601
};

// Creates the tables (and the root) in schema "main" or "temp".
LONG CreateTables(sqlite3* db, const char* schema);

// ERROR_KEY_DELETED when the key no longer exists.
LONG FindKey(Session& s, int64_t id, KeyRow* key);
// ERROR_FILE_NOT_FOUND when parent has no subkey of that name.
LONG FindSubkey(Session& s, int64_t parent, const Text& name, KeyRow* key);
LONG CreateSubkey(Session& s, int64_t parent, const Text& name, const Text& keyClass, bool isVolatile, KeyRow* key);
// The subkey at index in the platform's order, or ERROR_NO_MORE_ITEMS.
LONG SubkeyAt(Session& s, int64_t parent, DWORD index, SubkeyRow* subkey);
LONG HasSubkeys(Session& s, int64_t id, bool* any);
// Removes a key that has no subkeys, with its values.
LONG RemoveKey(Session& s, int64_t id);

// The value of that name: ERROR_KEY_DELETED when the key no longer exists, ERROR_FILE_NOT_FOUND
// when it has no such value.
LONG LoadValue(Session& s, int64_t key, const Text& name, DWORD* type, std::string* data);
LONG StoreValue(Session& s, int64_t key, const Text& name, DWORD type, std::string_view data);

}  // namespace qor::registry
