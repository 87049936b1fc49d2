// qorreg sync: the registries made to hold exactly the entries that the drop-in .reg files of
// some folders bring, as far as sync itself brought them. Which entries each file brought is
// kept apart from the entries (clients and check see them as if published by hand), so that a
// changed file's entries are updated and a removed file's taken out, and entries published by
// hand are never touched.
#pragma once

#include <compare>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "import_plan.h"
#include "options.h"
#include "registry_read.h"

namespace qorreg {

extern const char kSyncHelp[];
extern const char kWhereHelp[];
int Sync(const Options& options);
int Where(const Options& options);

// Where an entry is: its registry's key path below HKEY_LOCAL_MACHINE and its key's text as the
// system writes it.
struct EntryPlace {
    std::string registry;
    std::string key;
    auto operator<=>(const EntryPlace&) const = default;
};

// The entries each drop-in file brought, by the file's name.
using SyncRecord = std::map<std::string, std::set<EntryPlace>>;

// Where the record is kept: a value of its own key, beside the service registries.
inline constexpr char kRecordKey[] = "Software\\QOR\\Drop-in Registrations 1.0";
inline constexpr OLECHAR kRecordValue[] = OLESTR("Entries");

// One line an entry: "<registry>\<key>", a tab, the file's name.
std::string RecordText(const SyncRecord& record);
std::optional<SyncRecord> ParseRecord(std::string_view text);

// A drop-in file as read: its entries, or why it does not parse or validate.
struct DropInFile {
    std::string name;  // the file name, which identifies it whichever folder it is in
    std::string shown; // its path, for messages
    std::optional<std::string> problem;  // after its path: ":LINE: why" or ": why"
    std::vector<ImportRegistry> entries;
};

// What the registries hold now, by registry key path (an unmade registry is empty).
using PresentEntries = std::map<std::string, std::vector<StoredEntry>>;

struct SyncChange {
    EntryPlace place;
    const ImportEntry* entry = nullptr;  // for writes
    bool added = false;                  // a write of an entry that is not there yet
    std::string file;                    // whose entry it is, or was
};

struct SyncPlan {
    SyncRecord record;                          // after the sync
    std::vector<SyncChange> writes;             // entries to add, or to write again with the file's values
    std::vector<SyncChange> removals;           // entries sync brought that no file brings any longer
    std::map<std::string, std::string> refused; // files that change nothing, and why (as problem)
};

// Decides what a sync does, before anything is written. A file that does not parse or validate
// keeps what it brought before, as it is. So does a file an entry of which collides: with an
// entry published by hand (the same key with other values, or the same identifier and type
// under another key), or with another file's (the same key, or identifier and type); of two
// files, the one whose entry is held already, or else the earlier by name, keeps it.
SyncPlan PlanSync(const std::vector<DropInFile>& files, const SyncRecord& before, const PresentEntries& present);

}  // namespace qorreg
