/*
 * Reads a registry entry by entry into plain UTF-8 records, and turns such a record into a line of
 * text and back. ListRegistry hands each key to the next FindServiceEntry call as the place to go
 * on from. EntryLine and ParseEntryLine must agree on the number and order of the fields.
 */
#include "listing.h"

#include "report_line.h"
#include "text.h"

namespace qorcheck {

namespace {

// A bound on the walk: a registry that has not ended after this many entries gives E_FAIL, with
// the entries read so far left in the list.
constexpr int kMostEntries = 10000;

}  // namespace

HRESULT ListRegistry(IqorServiceRegistry* registry, IMalloc* allocator, std::vector<ListedEntry>& entries) {
    GUID after{};
    for (int n = 0; n < kMostEntries; ++n) {
        ListedEntry entry;
        GUID moduleType{};
        OLECHAR* profile = nullptr;
        OLECHAR* location = nullptr;
        int32_t encoding = 0;
        uint16_t flag = 0;
        // A null key asks for the first entry, later calls for the one after the last key.
        const HRESULT hr = registry->FindServiceEntry(n == 0 ? nullptr : &after, nullptr, nullptr, nullptr, nullptr, &entry.key,
                                                      &entry.id, &entry.type, &profile, &moduleType, &location, &encoding, &flag);
        if (FAILED(hr)) return hr;
        entry.location = Utf16ToUtf8(location);
        entry.hasProfile = profile != nullptr;
        entry.profile = Utf16ToUtf8(profile);
        // Freed once copied, and before the order test, so its early return leaks neither text.
        QOR_FREE_STRING(allocator, profile);
        QOR_FREE_STRING(allocator, location);
        // A registry whose walk does not advance is not walked on.
        if (n > 0 && GuidText(entry.key) <= GuidText(after)) return E_FAIL;
        after = entry.key;
        entries.push_back(std::move(entry));
    }
    return E_FAIL;
}

// The order is key, type, id, unlike the members of ListedEntry. A lone "-" stands for no profile,
// which keeps it apart from an empty one.
std::string EntryLine(const ListedEntry& entry) {
    return GuidText(entry.key) + " " + GuidText(entry.type) + " " + GuidText(entry.id) + " " + EncodeField(entry.location) + " " +
           (entry.hasProfile ? EncodeField(entry.profile) : "-");
}

bool ParseEntryLine(const std::string& rest, ListedEntry& entry) {
    const std::vector<std::string> fields = Fields(rest);
    if (fields.size() != 5) return false;
    const auto key = ParseGuid(fields[0]);
    const auto type = ParseGuid(fields[1]);
    const auto id = ParseGuid(fields[2]);
    // The entry is written only after all three GUIDs have parsed, so a refused line leaves it
    // unchanged.
    if (!key || !type || !id) return false;
    entry.key = *key;
    entry.type = *type;
    entry.id = *id;
    entry.location = DecodeField(fields[3]);
    entry.hasProfile = fields[4] != "-";
    entry.profile = entry.hasProfile ? DecodeField(fields[4]) : std::string();
    return true;
}

}  // namespace qorcheck
