// The registration operations of IqorServiceRegistry: read, search, publish and unpublish
// entries through the store.
#include <cstdio>
#include <initializer_list>

#include "guid_text.h"
#include "qor/text.h"
#include "service_registry.h"

namespace qor {

namespace {

// Limit for the conversion to UTF-16; the array in GuidValue has one unit more, zeroed beforehand,
// for the terminator.
constexpr size_t kGuidValueChars = 50;

// GUID text as a UTF-16 value: the 36-character output form.
struct GuidValue {
    explicit GuidValue(const GUID& id) {
        char narrow[kGuidTextLength + 1];
        GuidToTextA(&id, narrow);
        QorNarrowToWide(text, narrow, kGuidValueChars);
    }
    OLECHAR text[kGuidValueChars + 1] = {};
};

// A missing value leaves out as the caller set it, so a default given before the call survives.
void ParseInto(const OLECHAR* text, GUID* out) {
    if (text != nullptr) TextToGuidW(text, out);
}

// Sets every output given to its empty value before any other work.
void ClearOutputs(GUID* id, GUID* type, OLECHAR** profile, GUID* moduleType, OLECHAR** location, int32_t* encoding,
                  uint16_t* flag, int32_t noEncoding) {
    for (GUID* out : {id, type, moduleType}) {
        if (out != nullptr) *out = GUID_NULL;
    }
    for (OLECHAR** out : {profile, location}) {
        if (out != nullptr) *out = nullptr;
    }
    if (encoding != nullptr) *encoding = noEncoding;
    if (flag != nullptr) *flag = 0;
}

// A null filter lets every entry through; with a filter, an entry that lacks the value or holds
// text that does not parse is refused.
bool MatchesId(const ServiceEntryProperties& props, const char* name, const GUID* filter) {
    return filter == nullptr || props.ValueNamesId(name, *filter);
}

}  // namespace

// Answers from one read of the entry. The strings are copied first, because after the read only
// they can end the call early; a failed copy thus returns with the encoding and identifiers still
// at their cleared values. Outputs passed as null are skipped, and flag stays 0 whatever the entry
// holds.
HRESULT STDMETHODCALLTYPE CqorServiceRegistry::GetServiceEntry(const GUID* key, GUID* id, GUID* type, OLECHAR** profile,
                                                               GUID* moduleType, OLECHAR** location, int32_t* encoding,
                                                               uint16_t* flag) {
    ClearOutputs(id, type, profile, moduleType, location, encoding, flag, 0);
    if (key == nullptr) return E_INVALIDARG;

    ServiceEntryProperties props;
    const HRESULT read = ReadEntry(*key, props);
    if (read != S_OK) return read;

    // Texts made before a failure stay with the caller, who frees them with the allocator.
    const OLECHAR* text = props.FindValue(kValueModuleLocation);
    if (location != nullptr && text != nullptr) {
        const HRESULT made = QOR_CREATE_STRING(allocator_, text, location);
        if (made != S_OK) return made;
    }
    text = props.FindValue(kValueProfile);
    if (profile != nullptr && text != nullptr) {
        const HRESULT made = QOR_CREATE_STRING(allocator_, text, profile);
        if (made != S_OK) return made;
    }
    text = props.FindValue(kValueCharSetEncodingID);
    if (encoding != nullptr && text != nullptr) *encoding = QorWideToLong(text);
    if (type != nullptr) ParseInto(props.FindValue(kValueServiceObjectTypeID), type);
    if (id != nullptr) ParseInto(props.FindValue(kValueServiceObjectID), id);
    if (moduleType != nullptr) {
        *moduleType = QOR_MODULE_TYPE_LIBRARY;
        // An entry without a module type counts as a library; a value that parses replaces that
        // default.
        ParseInto(props.FindValue(kValueModuleTypeID), moduleType);
    }
    return S_OK;
}

// Picks the matching entry whose key name comes next after afterKey, so a caller can walk the
// store by passing back each outKey. The store's own order does not matter: the scan runs until
// ReadNextEntry stops and keeps the smallest name above afterKey. With names starting 9, 1 and 5,
// and afterKey the one starting 1, best becomes 9, then 1 is refused as not greater, then 5
// replaces 9.
HRESULT STDMETHODCALLTYPE CqorServiceRegistry::FindServiceEntry(const GUID* afterKey, const GUID* idFilter,
                                                                const GUID* typeFilter, const int32_t* encodingFilter,
                                                                const OLECHAR* profileFilter, GUID* outKey, GUID* id,
                                                                GUID* type, OLECHAR** profile, GUID* moduleType,
                                                                OLECHAR** location, int32_t* encoding, uint16_t* flag) {
    if (outKey != nullptr) *outKey = GUID_NULL;
    // Nothing selected reads as encoding 1; a selected entry that cannot be read as 0.
    ClearOutputs(id, type, profile, moduleType, location, encoding, flag, 1);

    ServiceRegistryCursor* cursor = nullptr;
    if (OpenCursor(&cursor) != S_OK) return E_OUTOFMEMORY;
    char afterText[kGuidTextLength + 1] = {};
    if (afterKey != nullptr) GuidToTextA(afterKey, afterText);
    // Entries have no profile to compare with: only an empty profile filter lets any through.
    const bool profilePasses = profileFilter == nullptr || profileFilter[0] == 0;

    char best[ServiceEntryProperties::kKeyNameSize] = {};
    HRESULT scanEnd = S_OK;
    ServiceEntryProperties props;
    for (;;) {
        props.Init();
        scanEnd = ReadNextEntry(cursor, props);
        if (scanEnd != S_OK) break;
        const char* name = props.GetKeyName();
        GUID parsed{};
        // The name tests come first, so values are parsed only for a candidate that would beat
        // best. KeyOfName drops subkeys whose names are not entry keys; parsed itself goes unused,
        // since best is read back after the scan.
        const bool better = (afterKey == nullptr || CompareIgnoringAsciiCase(name, afterText) > 0) &&
                            (best[0] == '\0' || CompareIgnoringAsciiCase(name, best) < 0) &&
                            MatchesId(props, kValueServiceObjectID, idFilter) &&
                            MatchesId(props, kValueServiceObjectTypeID, typeFilter) &&
                            (encodingFilter == nullptr || props.ValueNamesEncoding(*encodingFilter)) && profilePasses &&
                            props.KeyOfName(&parsed);
        if (better) std::memcpy(best, name, sizeof best);
        // Init at the top of the loop clears the slots without freeing them, so the pairs must be
        // freed before the next turn.
        props.FreePairs();
    }
    props.FreePairs();
    CloseCursor(&cursor);
    // The result that ended the scan is returned only when nothing matched; a match found before
    // it still counts.
    if (best[0] == '\0') return scanEnd;

    // The best name is canonical GUID text, so it reads back as the key it names.
    GUID key{};
    TextToGuidA(best, &key);
    // The scan kept just the name, so the chosen entry is read a second time for its outputs. If
    // that read fails, outKey still receives the key.
    const HRESULT result = static_cast<IqorServiceRegistry*>(this)->GetServiceEntry(&key, id, type, profile, moduleType,
                                                                                    location, encoding, flag);
    if (outKey != nullptr) *outKey = key;
    return result;
}

// Builds the whole entry in memory under a fresh key, so running out of memory stops it before the
// store is touched. The six pairs fit the record's seven slots. Once WriteEntry has been called,
// outKey is set even if the write failed: the result, not the key, tells whether the entry exists.
HRESULT STDMETHODCALLTYPE CqorServiceRegistry::PublishServiceEntry(const GUID* id, const GUID* type, const OLECHAR* profile,
                                                                   const GUID* moduleType, const OLECHAR* location,
                                                                   int32_t encoding, GUID* outKey) {
    // The service type and the out key are required as well: without them nothing is written.
    if (encoding != QOR_ENCODING_DEFAULT || location == nullptr || moduleType == nullptr ||
        !IsEqualGUID(*moduleType, QOR_MODULE_TYPE_LIBRARY) || type == nullptr || outKey == nullptr) {
        return E_INVALIDARG;
    }
    GUID key{};
    const HRESULT made = CoCreateGuid(&key);
    if (made != S_OK) return made;

    ServiceEntryProperties props;
    char name[kGuidTextLength + 1];
    GuidToTextA(&key, name);
    props.SetKeyName(name);

    OLECHAR encodingText[16] = {};
    char narrowEncoding[16];
    std::snprintf(narrowEncoding, sizeof narrowEncoding, "%d", static_cast<int>(encoding));
    // At most 15 characters, leaving the zeroed last unit as terminator; the longest 32-bit
    // number, -2147483648, needs 11.
    QorNarrowToWide(encodingText, narrowEncoding, 15);

    // A service published without an identifier takes the entry's key as its identifier.
    const GuidValue idText(id != nullptr ? *id : key);
    const GuidValue typeText(*type);
    const GuidValue moduleTypeText(*moduleType);
    const struct {
        const char* name;
        const OLECHAR* value;
    } pairs[] = {
        {kValueServiceObjectID, idText.text},   {kValueServiceObjectTypeID, typeText.text},
        {kValueProfile, profile},               {kValueModuleTypeID, moduleTypeText.text},
        {kValueModuleLocation, location},       {kValueCharSetEncodingID, encodingText},
    };
    // An entry short of a pair would be a different entry: write none rather than that.
    for (const auto& pair : pairs) {
        // A null profile still takes a slot, as a pair without a value.
        if (props.AddPair(pair.name, pair.value) != S_OK) return E_OUTOFMEMORY;
    }
    const HRESULT written = WriteEntry(props);
    *outKey = key;
    return written;
}

HRESULT STDMETHODCALLTYPE CqorServiceRegistry::UnpublishServiceEntry(const GUID* key) {
    if (key == nullptr) return E_INVALIDARG;
    return DeleteEntry(*key);
}

}  // namespace qor
