/*
 * Reads service registry entries below HKEY_LOCAL_MACHINE into records and finds entries by object
 * id and type. A read of the whole registry enumerates its subkeys and fetches a chosen set of
 * values, while a read of one entry opens its subkey by name and fetches them all. Results are
 * Windows error codes with zero for success, and a missing value is no error: its record keeps its
 * initial state. A separate probe finds out whether writing would be permitted by opening keys
 * with the rights it needs.
 */
#include "registry_read.h"

#include <string_view>

namespace qorreg {

namespace {

// Key names are at most 255 characters.
constexpr DWORD kNameChars = 256;
// A first guess at the size; a longer value costs one more query.
constexpr DWORD kFirstValueBytes = 512;

LONG ReadValue(HKEY entry, const OLECHAR* name, StoredValue& out) {
    out = StoredValue{};
    std::string data(kFirstValueBytes, '\0');
    for (;;) {
        DWORD type = REG_NONE;
        DWORD size = static_cast<DWORD>(data.size());
        const LONG error = RegQueryValueExW(entry, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
        if (error == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
        // The needed size came back in size: a value of 1500 bytes fails with 512, then is read
        // with a buffer of 1500. The loop covers a value that grows between the two calls, and the
        // size test makes sure that each retry has a larger buffer.
        if (error == ERROR_MORE_DATA && size > data.size()) {
            data.assign(size, '\0');
            continue;
        }
        if (error != ERROR_SUCCESS) return error;
        out.type = type;
        out.bytes = size;
        // Type and size are recorded even for data that is not text, so that a caller can report
        // them. REG_EXPAND_SZ counts as not text as well.
        if (type != REG_SZ) {
            out.state = ValueState::NotText;
            return ERROR_SUCCESS;
        }
        out.state = ValueState::Text;
        // Stored text need not end in a terminator, so the loop is bounded by the size too; an odd
        // last byte is ignored.
        for (DWORD i = 0; i + 1 < size; i += 2) {
            const auto unit = static_cast<OLECHAR>(static_cast<uint8_t>(data[i]) | static_cast<uint8_t>(data[i + 1]) << 8);
            if (unit == 0) break;
            out.text += unit;
        }
        return ERROR_SUCCESS;
    }
}

}  // namespace

LONG ReadEntryValues(HKEY entry, StoredEntry& out) {
    for (int i = 0; i < kEntryValueCount; ++i) {
        if (LONG error = ReadValue(entry, kEntryValueNames[i].wide, out.values[i])) return error;
    }
    return ERROR_SUCCESS;
}

namespace {

// Every subkey of the registry at path, with the values of entries that wanted says.
LONG ReadSubkeys(const char* path, std::vector<StoredEntry>& out, const std::vector<EntryValue>& wanted) {
    out.clear();
    qor::RegistryKey registry;
    if (LONG error = registry.Open(HKEY_LOCAL_MACHINE, path, KEY_READ)) return error;
    for (DWORD index = 0;; ++index) {
        char name[kNameChars + 1];
        // Goes in as the buffer size with the terminator and comes out as the length without it,
        // so it has to be set again in each round.
        DWORD length = kNameChars + 1;
        const LONG error = RegEnumKeyExA(registry.Get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (error == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
        if (error != ERROR_SUCCESS) return error;
        StoredEntry entry;
        entry.name.assign(name, length);
        entry.key = EntryKeyOfSubkeyName(entry.name);
        // A subkey whose name is no entry key is still listed, without key or values, so that
        // callers can see it.
        if (entry.key) {
            qor::RegistryKey opened;
            const LONG opening = opened.Open(registry.Get(), name, KEY_READ);
            // An entry unpublished since the enumeration step is simply gone.
            if (opening == ERROR_FILE_NOT_FOUND) continue;
            if (opening != ERROR_SUCCESS) return opening;
            for (const EntryValue value : wanted) {
                if (LONG reading = ReadValue(opened.Get(), kEntryValueNames[value].wide, entry.values[value])) return reading;
            }
        }
        out.push_back(std::move(entry));
    }
}

}  // namespace

LONG ReadRegistry(const char* path, std::vector<StoredEntry>& out) {
    return ReadSubkeys(path, out, {kServiceObjectID, kServiceObjectTypeID, kProfile, kModuleTypeID, kModuleLocation,
                                   kCharSetEncodingID});
}

// Reads two values for each entry instead of six, which is all that EntriesOf looks at.
LONG ReadRegistryIdentities(const char* path, std::vector<StoredEntry>& out) {
    return ReadSubkeys(path, out, {kServiceObjectID, kServiceObjectTypeID});
}

LONG ReadEntry(const char* path, const GUID& key, StoredEntry& out) {
    out = StoredEntry{};
    qor::RegistryKey registry;
    if (LONG error = registry.Open(HKEY_LOCAL_MACHINE, path, KEY_READ)) return error;
    out.name = GuidString(key);
    out.key = key;
    qor::RegistryKey entry;
    if (LONG error = entry.Open(registry.Get(), out.name.c_str(), KEY_READ)) return error;
    return ReadEntryValues(entry.Get(), out);
}

LONG ProbeWrite(const char* path) {
    std::string at = path;
    for (;;) {
        qor::RegistryKey key;
        // The path itself needs read and write access, a level above it the right to create a
        // subkey. If only A of A\B\C exists, C and B are not found and the answer is that of
        // opening A. With nothing left of the path, the root key itself is tried.
        const REGSAM wanted = at == path ? KEY_READ | KEY_WRITE : KEY_READ | KEY_CREATE_SUB_KEY;
        const LONG error = key.Open(HKEY_LOCAL_MACHINE, at.empty() ? nullptr : at.c_str(), wanted);
        if (error != ERROR_FILE_NOT_FOUND || at.empty()) return error;
        // The key path would be made below its nearest existing level.
        const size_t slash = at.rfind('\\');
        at = slash == std::string::npos ? std::string() : at.substr(0, slash);
    }
}

// The pointers lead into entries and hold only while that vector is unchanged. GUIDs are compared
// after parsing, so differences in letter case do not matter, and several entries may match.
std::vector<const StoredEntry*> EntriesOf(const std::vector<StoredEntry>& entries, const GUID& id, const GUID& type) {
    std::vector<const StoredEntry*> found;
    for (const StoredEntry& entry : entries) {
        if (!entry.key || !entry.HasText(kServiceObjectID) || !entry.HasText(kServiceObjectTypeID)) continue;
        const auto entryId = ParseGuidArgument(entry.Value(kServiceObjectID).text);
        const auto entryType = ParseGuidArgument(entry.Value(kServiceObjectTypeID).text);
        if (entryId && entryType && IsEqualGUID(*entryId, id) && IsEqualGUID(*entryType, type)) found.push_back(&entry);
    }
    return found;
}

}  // namespace qorreg
