// The keys of the emulated registry as rows of the store. Each function works inside the
// caller's session and binds every name as a parameter. Reads are served from the session's
// cache where it holds them, and what they read of the store goes into it.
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

// Follows names down from the key from: the key reached and how many names led there (all of
// them, or up to the first one missing: ERROR_FILE_NOT_FOUND). ERROR_KEY_DELETED when from no
// longer exists. Reads one state of the store.
inline constexpr size_t kWalkStep = 3;  // names followed by one statement
LONG WalkPath(Session& s, int64_t from, const std::vector<Text>& names, KeyRow* reached, size_t* depth);
LONG CreateSubkey(Session& s, int64_t parent, const Text& name, const Text& keyClass, bool isVolatile, KeyRow* key);
// The subkey at index in the platform's order, or ERROR_NO_MORE_ITEMS; ERROR_KEY_DELETED when
// parent no longer exists. Reads one state of the store.
LONG SubkeyAt(Session& s, int64_t parent, DWORD index, SubkeyRow* subkey);
LONG HasSubkeys(Session& s, int64_t id, bool* any);
// Removes a key that has no subkeys, with its values.
LONG RemoveKey(Session& s, const KeyRow& key);
// Marks the key written now: ERROR_KEY_DELETED when there is no such key.
LONG MarkWritten(Session& s, int64_t id);

}  // namespace qor::registry
