// Reading a service registry with the platform's own registry calls: one open of the key path,
// one enumeration step per subkey and one read per value, so that N entries cost N entry reads.
// These calls write no trace lines, and their errors say why a registry cannot be read.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "layout.h"
#include "qor/object.h"
#include "qor/qor.h"

namespace qorreg {

enum class ValueState { Missing, Text, NotText };

struct StoredValue {
    ValueState state = ValueState::Missing;
    DWORD type = REG_NONE;
    DWORD bytes = 0;  // as stored, the terminator included
    Utf16 text;       // REG_SZ text up to its first NUL
};

struct StoredEntry {
    std::string name;         // the subkey's name as the platform gives it
    std::optional<GUID> key;  // set when the name is an entry's
    std::array<StoredValue, kEntryValueCount> values;

    const StoredValue& Value(EntryValue index) const { return values[index]; }
    bool HasText(EntryValue index) const { return values[index].state == ValueState::Text; }
};

// Every subkey of the registry at path, in the platform's order; the values only of entries.
// ERROR_SUCCESS, ERROR_FILE_NOT_FOUND when the key path does not exist (nothing was ever
// installed), or the platform's error.
LONG ReadRegistry(const char* path, std::vector<StoredEntry>& out);

// As ReadRegistry, but of each entry only the two values that say what it is (identifier and
// type), the rest left missing: what a check for a second entry of the same needs.
LONG ReadRegistryIdentities(const char* path, std::vector<StoredEntry>& out);

// The entry of key: ERROR_FILE_NOT_FOUND when the registry has none (or no key path).
LONG ReadEntry(const char* path, const GUID& key, StoredEntry& out);

// The six values of an open entry.
LONG ReadEntryValues(HKEY entry, StoredEntry& out);

// Whether this process may write the registry at path: its key path, or where it would be made.
LONG ProbeWrite(const char* path);

// The entries of a registry that name the identifier and type (compared as identifiers).
std::vector<const StoredEntry*> EntriesOf(const std::vector<StoredEntry>& entries, const GUID& id, const GUID& type);

}  // namespace qorreg
