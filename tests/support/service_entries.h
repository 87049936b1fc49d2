// Registry entries for the module tests, written through the store as a registration tool
// would, or malformed on purpose.
#pragma once

#include <optional>

#include "counting_owner.h"
#include "guid_text.h"
#include "module_fixtures.h"
#include "service_registry.h"

namespace qortest {

using namespace qor;

// Keys and identifiers that sort, as registry subkeys do, in the order of n.
inline GUID EntryKey(uint32_t n) { return {n, 0x4B45, 0x5953, {0x80, 0, 0, 0, 0, 0, 0, 0x01}}; }
inline GUID ServiceId(uint32_t n) { return {0x5E000000u + n, 0x1D1D, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x02}}; }

inline OleString IdText(const GUID& id) { return Ole(GuidText(id).c_str()); }

struct EntryDraft {
    GUID key;
    std::optional<OleString> id;
    std::optional<OleString> type;
    std::optional<OleString> profile;
    std::optional<OleString> location;
    std::optional<OleString> encoding;
    const char* keyName = nullptr;  // in place of the key's text, for names that are no GUID
};

// Entry n, for service n of this type, served by a module (file name or path, or none).
inline EntryDraft ServiceEntry(uint32_t n, const GUID& type, const char* module, const char* profile = nullptr) {
    EntryDraft draft{EntryKey(n), IdText(ServiceId(n)), IdText(type), std::nullopt, std::nullopt, Ole("1000")};
    if (module != nullptr) draft.location = Ole(module);
    if (profile != nullptr) draft.profile = Ole(profile);
    return draft;
}

inline HRESULT WriteServiceEntry(CqorServiceRegistry& registry, const EntryDraft& draft) {
    ServiceEntryProperties props;
    props.SetKeyName(draft.keyName != nullptr ? draft.keyName : GuidText(draft.key).c_str());
    const std::pair<const char*, const std::optional<OleString>*> values[] = {
        {kValueModuleLocation, &draft.location}, {kValueProfile, &draft.profile},
        {kValueCharSetEncodingID, &draft.encoding}, {kValueServiceObjectTypeID, &draft.type},
        {kValueServiceObjectID, &draft.id},
    };
    for (const auto& [name, value] : values) {
        if (!value->has_value()) continue;
        const HRESULT hr = props.AddPair(name, (*value)->c_str());
        if (hr != S_OK) return hr;
    }
    return registry.WriteEntry(props);
}

}  // namespace qortest
