// The store: one entry per subkey of the registry's key path below HKEY_LOCAL_MACHINE, its pairs
// as REG_SZ values. No handle outlives the call that opened it.
#include <new>

#include "guid_text.h"
#include "reg_key.h"
#include "service_registry.h"

namespace qor {

namespace {

// ReadEntry leaves the last character of its 250 unused; a scan offers all of them. Both sizes
// (kEntryReadBytes, kScanReadBytes) are kept as clients know them: they decide which long values
// read as missing.
constexpr size_t kValueNameChars = 50;

// The order in which a read fills the record.
constexpr const char* kReadOrder[] = {
    kValueModuleLocation, kValueProfile,         kValueCharSetEncodingID,
    kValueServiceObjectTypeID, kValueServiceObjectID, kValueModuleTypeID,
};

// A value name as the UTF-16 text the value functions take.
struct WideValueName {
    explicit WideValueName(const char* name) { QorNarrowToWide(text, name, kValueNameChars); }
    OLECHAR text[kValueNameChars + 1] = {};
};

// Reads the six values of an open entry into props, each offered capacity bytes. A value that is
// missing, unreadable or too long becomes a pair without value; a pair that cannot be copied is
// left out.
void ReadEntryValues(HKEY entry, DWORD capacity, ServiceEntryProperties& props) {
    OLECHAR text[kScanReadBytes / 2 + 1];
    for (const char* name : kReadOrder) {
        DWORD type = 0;
        DWORD size = capacity;
        const LONG error = ReadValue(entry, WideValueName(name).text, &type, reinterpret_cast<BYTE*>(text), &size);
        if (error == ERROR_SUCCESS) {
            text[(size < capacity ? size : capacity) / 2] = 0;
            props.AddPair(name, text);
        } else {
            // An entry without an encoding value is taken to use the only encoding there is.
            const bool isEncoding = std::strcmp(name, kValueCharSetEncodingID) == 0;
            props.AddPair(name, isEncoding ? kEncodingText : nullptr);
        }
    }
}

bool IsNullKey(const GUID& key) { return IsEqualGUID(key, GUID_NULL); }

// The name of the subkey at index: ERROR_SUCCESS, or the platform's error.
LONG SubkeyName(HKEY path, DWORD index, char (&name)[kSubkeyNameChars]) {
    DWORD length = kSubkeyNameChars;
    return RegEnumKeyExA(path, index, name, &length, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

HRESULT CqorServiceRegistry::ReadEntry(const GUID& key, ServiceEntryProperties& props) {
    qor::RegKey path;
    if (path.Open(HKEY_LOCAL_MACHINE, keyPath_, KEY_READ) != ERROR_SUCCESS) return E_ACCESSDENIED;

    char name[kSubkeyNameChars];
    if (IsNullKey(key)) {
        if (SubkeyName(path.Get(), 0, name) != ERROR_SUCCESS) return E_ACCESSDENIED;
    } else {
        GuidToTextA(&key, name);
    }

    qor::RegKey entry;
    if (entry.Open(path.Get(), name, KEY_READ) != ERROR_SUCCESS) return E_ACCESSDENIED;
    props.SetKeyName(name);
    ReadEntryValues(entry.Get(), kEntryReadBytes, props);
    return S_OK;
}

HRESULT CqorServiceRegistry::ReadNextEntry(ServiceRegistryCursor* cursor, ServiceEntryProperties& props) {
    if (cursor == nullptr) return E_INVALIDARG;
    qor::RegKey path;
    if (path.Open(HKEY_LOCAL_MACHINE, keyPath_, KEY_READ) != ERROR_SUCCESS) return E_ACCESSDENIED;

    // The position moves on whatever this subkey gives, so a bad one cannot stall a scan.
    const DWORD index = cursor->index++;
    char name[kSubkeyNameChars];
    const LONG error = SubkeyName(path.Get(), index, name);
    if (error == ERROR_NO_MORE_ITEMS) return QORRC_AT_ENUM_END;
    if (error != ERROR_SUCCESS) return E_ACCESSDENIED;

    qor::RegKey entry;
    if (entry.Open(path.Get(), name, KEY_READ) != ERROR_SUCCESS) return E_ACCESSDENIED;
    props.SetKeyName(name);
    ReadEntryValues(entry.Get(), kScanReadBytes, props);
    return S_OK;
}

HRESULT CqorServiceRegistry::WriteEntry(const ServiceEntryProperties& props) {
    constexpr REGSAM kReadWrite = KEY_READ | KEY_WRITE;
    qor::RegKey path;
    LONG error = path.Open(HKEY_LOCAL_MACHINE, keyPath_, kReadWrite);
    if (error == ERROR_FILE_NOT_FOUND) error = path.Create(HKEY_LOCAL_MACHINE, keyPath_, kReadWrite);
    if (error != ERROR_SUCCESS) return E_ACCESSDENIED;

    const char* name = props.GetKeyName();
    {
        qor::RegKey existing;
        if (existing.Open(path.Get(), name, KEY_READ) == ERROR_SUCCESS) return QORRC_NOT_UNIQUE;
    }
    qor::RegKey entry;
    DWORD disposition = 0;
    if (entry.Create(path.Get(), name, kReadWrite, &disposition) != ERROR_SUCCESS) return E_ACCESSDENIED;
    // Another writer made the same entry since the check: it is theirs, not ours to fill.
    if (disposition == REG_OPENED_EXISTING_KEY) return QORRC_NOT_UNIQUE;

    // The service type goes last: the scans that find services (the enumerator, FindEntryKey)
    // pass over an entry without one, so an entry cut short is never taken for a service.
    const auto writtenLast = [](const ServiceEntryPair* pair) { return std::strcmp(pair->name, kValueServiceObjectTypeID) == 0; };
    for (const bool last : {false, true}) {
        for (int i = 0; i < props.PairCount(); ++i) {
            const ServiceEntryPair* pair = props.PairAt(i);
            // A pair without value is written as no value: readers report it the same way.
            if (pair->value == nullptr || writtenLast(pair) != last) continue;
            const DWORD bytes = 2 * QorTextLength(pair->value);
            if (WriteValue(entry.Get(), WideValueName(pair->name).text, REG_SZ, pair->value, bytes) != ERROR_SUCCESS) {
                // A half-written entry would be read as one: take it out again. Where that fails
                // too (a full disk refuses the delete as it refused the value), what stays has no
                // type.
                entry.Close();
                RegDeleteKeyA(path.Get(), name);
                return E_ACCESSDENIED;
            }
        }
    }
    return S_OK;
}

HRESULT CqorServiceRegistry::DeleteEntry(const GUID& key) {
    qor::RegKey path;
    if (path.Open(HKEY_LOCAL_MACHINE, keyPath_, KEY_WRITE) != ERROR_SUCCESS) return E_ACCESSDENIED;
    char name[kGuidTextLength + 1];
    GuidToTextA(&key, name);
    return RegDeleteKeyA(path.Get(), name) == ERROR_SUCCESS ? S_OK : E_ACCESSDENIED;
}

HRESULT CqorServiceRegistry::FindEntryKey(const GUID& id, const GUID& type, int32_t encoding, GUID* outKey) {
    if (outKey == nullptr) return E_INVALIDARG;
    ServiceRegistryCursor* cursor = nullptr;
    if (OpenCursor(&cursor) != S_OK) return E_OUTOFMEMORY;

    HRESULT result = QORRC_ITEM_NOT_FOUND;
    ServiceEntryProperties props;
    for (;;) {
        props.Init();
        if (ReadNextEntry(cursor, props) != S_OK) break;
        GUID key{};
        const bool matches = props.ValueNamesId(kValueServiceObjectID, id) &&
                             props.ValueNamesId(kValueServiceObjectTypeID, type) && props.ValueNamesEncoding(encoding) &&
                             props.KeyOfName(&key);
        props.FreePairs();
        if (matches) {
            *outKey = key;
            result = S_OK;
            break;
        }
    }
    props.FreePairs();
    CloseCursor(&cursor);
    return result;
}

HRESULT CqorServiceRegistry::OpenCursor(ServiceRegistryCursor** out) {
    if (out == nullptr) return E_INVALIDARG;
    *out = new (std::nothrow) ServiceRegistryCursor{};
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CqorServiceRegistry::CloseCursor(ServiceRegistryCursor** cursor) {
    if (cursor == nullptr) return S_OK;
    delete *cursor;
    *cursor = nullptr;
    return S_OK;
}

}  // namespace qor
