/*
 * Keeps the import record as one binary value of a key below HKEY_LOCAL_MACHINE, where the key's
 * presence alone tells that an import began. WriteRecord makes the key and then sets the value,
 * FindRecord tells those two stages apart, and RemoveRecord deletes the key. No handle outlives a
 * call: each function reaches the key by its path.
 */
#include <vector>

#include "import_record.h"
#include "messages.h"
#include "qor/platform.h"
#include "registry_read.h"

namespace qorreg {

namespace {

// Beside the service registries, in the same view of the registry as the entries it names.
constexpr char kParent[] = "Software\\QOR\\Registration Tool";
// Must stay directly below kParent, which RemoveRecord deletes once this key is gone.
constexpr char kKey[] = "Software\\QOR\\Registration Tool\\Unfinished Import";
constexpr char kValue[] = "Record";

std::string ErrorText(LONG error) { return "the registry answers " + PlatformErrorText(error); }

}  // namespace

std::string RecordPlace() { return std::string("HKEY_LOCAL_MACHINE\\") + kKey; }

RecordFound FindRecord(ImportRecord& out, std::string& problem) {
    qor::RegistryKey key;
    LONG error = key.Open(HKEY_LOCAL_MACHINE, kKey, KEY_READ);
    if (error == ERROR_FILE_NOT_FOUND) return RecordFound::None;
    if (error != ERROR_SUCCESS) {
        problem = ErrorText(error);
        return RecordFound::Unusable;
    }
    DWORD type = 0;
    DWORD size = 0;
    // Without a buffer the call gives only the value's size, which sizes text for the second call.
    error = RegQueryValueExA(key.Get(), kValue, nullptr, &type, nullptr, &size);
    // The key is made before its value: without one, its import ended before writing anything.
    if (error == ERROR_FILE_NOT_FOUND) return RecordFound::Partial;
    std::vector<char> text(size);
    if (error == ERROR_SUCCESS && size != 0) {
        error = RegQueryValueExA(key.Get(), kValue, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size);
    }
    if (error != ERROR_SUCCESS) {
        problem = ErrorText(error);
        return RecordFound::Unusable;
    }
    size_t bytes = 0;
    // An empty value reaches ParseRecord as empty text, which has no end line, and so counts as
    // Partial.
    return ParseRecord(std::string_view(text.data(), size), out, bytes) ? RecordFound::Whole : RecordFound::Partial;
}

bool WriteRecord(const ImportRecord& record, uint64_t, std::string& problem) {
    qor::RegistryKey key;
    DWORD disposition = 0;
    LONG error = key.Create(HKEY_LOCAL_MACHINE, kKey, KEY_READ | KEY_WRITE, &disposition, "");
    // Creating a key that exists opens it and still succeeds; only the disposition tells the two
    // apart.
    if (error == ERROR_SUCCESS && disposition != REG_CREATED_NEW_KEY) {
        // Another import's record: never written over.
        problem = RecordPlace() + " is there already";
        return false;
    }
    const std::string text = FormatRecord(record);
    if (error == ERROR_SUCCESS) {
        error = RegSetValueExA(key.Get(), kValue, 0, REG_BINARY, reinterpret_cast<const BYTE*>(text.data()),
                               static_cast<DWORD>(text.size()));
    }
    if (error == ERROR_SUCCESS) return true;
    // Closed before the deletion, since a deleted key lingers until its last handle is closed.
    key.Reset();
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kKey);
    problem = RecordPlace() + ": " + ErrorText(error);
    return false;
}

void ReleaseRoom() {}

bool RemoveRecord(std::string& problem) {
    const LONG error = RegDeleteKeyA(HKEY_LOCAL_MACHINE, kKey);
    // A key already gone counts as removed, so a repeated call succeeds as well.
    if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND) {
        problem = RecordPlace() + " cannot be removed: " + ErrorText(error);
        return false;
    }
    // The tool's own key goes with its last record.
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kParent);
    // The parent's deletion may fail without harm to the result: RegDeleteKeyA refuses a key that
    // still has subkeys, and the record itself is gone by now.
    return true;
}

}  // namespace qorreg
