// The keys and values of the emulated registry as rows of the store. Each function works
// inside the caller's session and binds every name as a parameter.
#pragma once

#include <string>
#include <vector>

#include "names.h"
#include "store.h"

namespace qor::registry {

// HKEY_LOCAL_MACHINE itself: the one key without a parent.
inline constexpr int64_t kRootKey = 1;

struct KeyRow {
    int64_t id = 0;
    int64_t parent = 0;  // 0 for the root
    bool isVolatile = false;
};

struct SubkeyRow {
    Text name;
    Text keyClass;
    uint64_t written = 0;  // FILETIME: 100 ns units since 1601
};

// Creates the tables (and the root) in schema "main" or "temp".
LONG CreateTables(sqlite3* db, const char* schema);

// Follows names down from the key from, kWalkStep names to a statement: the key reached and how
// many names led there (all of them, or up to the first one missing: ERROR_FILE_NOT_FOUND).
// ERROR_KEY_DELETED when from no longer exists. A walk of kWalkStep names or fewer reads one
// state of the store by itself.
inline constexpr size_t kWalkStep = 3;
LONG WalkPath(Session& s, int64_t from, const std::vector<Text>& names, KeyRow* reached, size_t* depth);
LONG CreateSubkey(Session& s, int64_t parent, const Text& name, const Text& keyClass, bool isVolatile, KeyRow* key);
// The subkey at index in the platform's order, or ERROR_NO_MORE_ITEMS; ERROR_KEY_DELETED when
// parent no longer exists. Reads one state of the store by itself.
LONG SubkeyAt(Session& s, int64_t parent, DWORD index, SubkeyRow* subkey);
LONG HasSubkeys(Session& s, int64_t id, bool* any);
// Removes a key that has no subkeys, with its values.
LONG RemoveKey(Session& s, const KeyRow& key);

// The value of that name: ERROR_KEY_DELETED when the key no longer exists, ERROR_FILE_NOT_FOUND
// when it has no such value.
LONG LoadValue(Session& s, int64_t key, const Text& name, DWORD* type, std::string* data);
// ERROR_KEY_DELETED when the key no longer exists.
LONG StoreValue(Session& s, int64_t key, const Text& name, DWORD type, std::string_view data);

}  // namespace qor::registry
