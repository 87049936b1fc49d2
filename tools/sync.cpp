// qorreg sync and qorreg where: the drop-in files read, the plan carried out, the store named.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "machine.h"
#include "messages.h"
#include "output.h"
#include "sync.h"
#include "writer_lock.h"

namespace qorreg {

// This text states rules that the code below carries out, such as the passing over of dot files in
// ReadFolders and the exit status kept in Sync, so the two change together.
const char kSyncHelp[] =
    "usage: qorreg sync [DIR...]\n"
    "\n"
    "Makes the registries hold exactly the entries that the .reg files in the folders DIR bring\n"
    "(without DIR, the folders of the installation: packages put their files in the first, the\n"
    "administrator in the second), as far as sync itself brought them: a new file's entries are\n"
    "added, a changed file's written again, a removed file's taken out. Entries published by hand\n"
    "or imported are never touched. A file is known by its name: one in a later folder takes the\n"
    "place of an earlier folder's file of that name. The files are in the format import reads,\n"
    "keys kept; files whose names begin with a dot are passed over.\n"
    "\n"
    "A file that does not parse or validate, or an entry of which collides with an entry\n"
    "published by hand or brought by another file, changes nothing: it is named, what it brought\n"
    "before stays as it is, the other files are synced, and the exit status is 1. Which entries\n"
    "each file brought is kept apart from the entries, in HKEY_LOCAL_MACHINE\\Software\\QOR\\\n"
    "Drop-in Registrations 1.0; clients and check see the entries as if published by hand.\n"
    "Running sync again changes nothing; a sync stopped midway is finished by the next one.\n"
    "Installing or removing a package with such a file runs it.\n";

const char kWhereHelp[] =
    "usage: qorreg where\n"
    "\n"
    "The registry store in use, on the first line of standard output, and on the second what it\n"
    "is: the machine's, or a store of one's own chosen with --registry or QOR_REGISTRY (on\n"
    "Windows, the platform's registry and the view of this program's width).\n";

namespace {

// Goes through char8_t so that the bytes are taken as UTF-8 on each platform; a path made from a
// plain std::string would be read in the native narrow encoding, which on Windows need not be
// UTF-8.
std::filesystem::path PathOf(const std::string& utf8) { return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())); }

std::string Utf8Of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Reads one file whole and maps it onto the registries, as import does.
DropInFile ReadDropIn(const std::string& name, const std::filesystem::path& path) {
    DropInFile file{name, Utf8Of(path), std::nullopt, {}};
    Utf16 wide;
    // The record is lines of place, tab and file name, so a tab or line break in the name would
    // break it apart. The conversion is tried here only for its verdict: a name that passes can
    // later go into the record's UTF-16 text.
    if (!Utf8ToUtf16(name, wide) || name.find_first_of("\t\n\r") != std::string::npos) {
        file.problem = ": its name is not plain UTF-8 text";
        return file;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    // An empty file inserts nothing, which marks bytes as failed but not in, so it goes on to the
    // parser as empty text instead of being called unreadable.
    if (in) bytes << in.rdbuf();
    if (!in || in.bad()) {
        file.problem = ": it cannot be read";
        return file;
    }
    RegFile parsed;
    auto problem = ParseRegFile(bytes.str(), parsed);
    if (!problem) problem = PlanImport(parsed, file.entries);
    if (problem) file.problem = ":" + std::to_string(problem->line) + ": " + problem->message;
    return file;
}

// The .reg files of the folders, by name, a later folder's in the place of an earlier one's. A
// folder that is not there holds none; one that cannot be read stops the sync, since the files
// gone from it could not be told.
int ReadFolders(const std::vector<std::string>& folders, std::vector<DropInFile>& out) {
    // Keyed by file name, so the files come out sorted by name whatever order the directories list
    // them in.
    std::map<std::string, std::filesystem::path> found;
    for (const std::string& folder : folders) {
        std::error_code error;
        const std::filesystem::path at = PathOf(folder);
        // A folder that is missing leaves error clear and is skipped. One whose state cannot be
        // told sets error, falls through to the iterator and is reported there.
        if (!std::filesystem::exists(at, error) && !error) continue;
        std::filesystem::directory_iterator entries(at, error);
        if (error) return Fail("cannot sync: the folder " + folder + " cannot be read: " + error.message() + "; nothing was changed");
        for (const auto& entry : entries) {
            const std::string name = Utf8Of(entry.path().filename());
            // The length test comes before the comparison because size() - 4 would wrap round for
            // a shorter name. The shortest name taken has five characters, such as "a.reg"; the
            // ending is compared byte for byte, so ".REG" does not count.
            if (name.empty() || name[0] == '.' || name.size() <= 4 || name.compare(name.size() - 4, 4, ".reg") != 0) continue;
            std::error_code ignored;
            // A symbolic link is followed here: one to a regular file counts, while a dangling one
            // is passed over.
            if (!entry.is_regular_file(ignored)) continue;
            found[name] = entry.path();
        }
    }
    // Reading waits until all folders are merged, so a file whose place was taken is never opened
    // and its mistakes cannot stop anything.
    for (const auto& [name, path] : found) out.push_back(ReadDropIn(name, path));
    return kOk;
}

// A missing key or value is an empty record and a success, as before the first sync. Contents that
// make no record are also a success but set damaged, so the caller must look at both results.
LONG ReadRecord(SyncRecord& out, bool& damaged) {
    out.clear();
    damaged = false;
    qor::RegistryKey key;
    LONG error = key.Open(HKEY_LOCAL_MACHINE, kRecordKey, KEY_READ);
    if (error == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    if (error != ERROR_SUCCESS) return error;
    std::string data(4096, '\0');
    DWORD type = REG_NONE;
    DWORD size = 0;
    // The size goes in as the room there is and comes back as the bytes needed. A record of 10000
    // bytes fails the first call with ERROR_MORE_DATA, the buffer grows from 4096 to 10000, and
    // the next call reads it. The loop asks again because the value may have grown meanwhile, and
    // stops if the size asked for is no larger than the buffer.
    for (;;) {
        size = static_cast<DWORD>(data.size());
        error = RegQueryValueExW(key.Get(), kRecordValue, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
        if (error != ERROR_MORE_DATA || size <= data.size()) break;
        data.assign(size, '\0');
    }
    if (error == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    if (error != ERROR_SUCCESS) return error;
    Utf16 text;
    // Puts each unit together from two bytes, low byte first: 41 00 gives 0x0041. The casts to
    // uint8_t keep bytes above 7F from being sign-extended into the high half. An odd last byte is
    // left out, and the first NUL ends the text.
    for (DWORD i = 0; i + 1 < size; i += 2) {
        const auto unit = static_cast<OLECHAR>(static_cast<uint8_t>(data[i]) | static_cast<uint8_t>(data[i + 1]) << 8);
        if (unit == 0) break;
        text += unit;
    }
    std::string utf8;
    std::optional<SyncRecord> record;
    if (type == REG_SZ && Utf16ToUtf8(text, utf8)) record = ParseRecord(utf8);
    if (!record) {
        // Told apart from an empty record, because with an empty one the entries sync brought
        // earlier would pass for entries published by hand.
        damaged = true;
        return ERROR_SUCCESS;
    }
    out = std::move(*record);
    return ERROR_SUCCESS;
}

// One write: the record changes whole or not at all. An empty record takes its key out.
LONG WriteRecord(const SyncRecord& record) {
    if (record.empty()) {
        const LONG error = RegDeleteKeyA(HKEY_LOCAL_MACHINE, kRecordKey);
        // A key that is already gone is the state wanted, so it counts as success.
        return error == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : error;
    }
    Utf16 text;
    Utf8ToUtf16(RecordText(record), text);  // names and keys were taken as UTF-8 already
    qor::RegistryKey key;
    if (LONG error = key.Create(HKEY_LOCAL_MACHINE, kRecordKey, KEY_READ | KEY_WRITE)) return error;
    // The terminator is counted here, hence size() + 1, unlike the values of an entry in
    // WriteEntry.
    return RegSetValueExW(key.Get(), kRecordValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(OLECHAR)));
}

// Every file's entries, as recorded before and as planned now.
SyncRecord Union(const SyncRecord& a, const SyncRecord& b) {
    // With a.reg holding K1 in one record and K2 in the other, the result gives a.reg both; a
    // place found in both is kept once, since the places are a set.
    SyncRecord both = a;
    for (const auto& [file, places] : b) both[file].insert(places.begin(), places.end());
    return both;
}

// An entry or a whole registry that is already gone counts as taken out, so a sync that follows a
// stopped one can go over the same removals again.
LONG RemoveEntry(const EntryPlace& place) {
    qor::RegistryKey registry;
    LONG error = registry.Open(HKEY_LOCAL_MACHINE, place.registry.c_str(), KEY_READ | KEY_WRITE);
    if (error == ERROR_SUCCESS) error = RegDeleteKeyA(registry.Get(), place.key.c_str());
    return error == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : error;
}

// Writes the entry as the system writes one: a subkey of the system's key class holding REG_SZ
// values counted without their terminator. An entry there already is made again, so that it
// holds the file's values and no others.
LONG WriteEntry(const SyncChange& change) {
    qor::RegistryKey registry;
    if (LONG error = registry.Create(HKEY_LOCAL_MACHINE, change.place.registry.c_str(), KEY_READ | KEY_WRITE, nullptr, kEntryKeyClass)) {
        return error;
    }
    // Create would open a key that is there and leave its old values standing, so a value dropped
    // from the file would survive. Between this deletion and the last value written the entry is
    // incomplete; the record already names it as sync's by then, so the next sync can write it
    // again.
    if (!change.added) {
        const LONG error = RegDeleteKeyA(registry.Get(), change.place.key.c_str());
        if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND) return error;
    }
    qor::RegistryKey entry;
    if (LONG error = entry.Create(registry.Get(), change.place.key.c_str(), KEY_READ | KEY_WRITE, nullptr, kEntryKeyClass)) {
        return error;
    }
    for (int i = 0; i < kEntryValueCount; ++i) {
        // A value the file does not give is left out of the key, which differs from one given as
        // empty text.
        if (!change.entry->values[i]) continue;
        const Utf16& text = *change.entry->values[i];
        if (LONG error = RegSetValueExW(entry.Get(), kEntryValueNames[i].wide, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                        static_cast<DWORD>(text.size() * sizeof(OLECHAR)))) {
            return error;
        }
    }
    return ERROR_SUCCESS;
}

std::string Shown(const std::vector<DropInFile>& files, const std::string& name) {
    for (const DropInFile& file : files) {
        if (file.name == name) return file.shown;
    }
    // Reached for a name that only the earlier record knows, when its file is no longer in the
    // folders.
    return name + " (gone)";
}

// Says one line for each file that was not refused, counted from the plan and not from the writes
// themselves, so it is right only when called after all of them succeeded or when there were none.
void Report(const std::vector<DropInFile>& files, const SyncRecord& before, const SyncPlan& plan) {
    struct Counts {
        size_t added = 0, written = 0, removed = 0;
    };
    std::map<std::string, Counts> counts;
    for (const SyncChange& change : plan.writes) ++(change.added ? counts[change.file].added : counts[change.file].written);
    for (const SyncChange& change : plan.removals) ++counts[change.file].removed;
    std::set<std::string> names;
    // Names come from the earlier record as well as from the files, so that a removed file still
    // gets its line about the entries taken out.
    for (const auto& [file, places] : before) names.insert(file);
    for (const DropInFile& file : files) names.insert(file.name);
    for (const std::string& name : names) {
        // Sync has already said why these were refused.
        if (plan.refused.count(name) != 0) continue;
        const Counts& c = counts[name];
        std::vector<std::string> parts;
        if (c.added != 0) parts.push_back(Counted(c.added, "entry added", "entries added"));
        if (c.written != 0) parts.push_back(Counted(c.written, "entry written again", "entries written again"));
        if (c.removed != 0) parts.push_back(Counted(c.removed, "entry taken out", "entries taken out"));
        // With nothing changed the line tells what the file holds after the sync: three places in
        // the plan's record give "3 entries as they are", and a file absent from it "no entries".
        if (parts.empty()) {
            const auto now = plan.record.find(name);
            parts.push_back(now == plan.record.end() ? "no entries" : Counted(now->second.size(), "entry as it is", "entries as they are"));
        }
        std::string line = "sync: " + Shown(files, name) + ": ";
        for (size_t i = 0; i < parts.size(); ++i) line += (i == 0 ? "" : ", ") + parts[i];
        Say(line);
    }
}

}  // namespace

// Runs in a fixed order: files read, lock taken, record and registries read, plan made, claim
// recorded, removals, writes, final record. Failures up to the claim return before any entry is
// touched; later ones leave the claim in place for the next run.
int Sync(const Options& options) {
    const std::vector<std::string> folders = options.operands.empty() ? DropInFolders() : options.operands;
    if (folders.empty()) return BadCommandLine("sync", "sync needs the folders of the .reg files (this platform has no default ones)");
    std::vector<DropInFile> files;
    // Done before the lock is taken, so other writers do not wait while files are read and parsed.
    if (int status = ReadFolders(folders, files)) return status;

    // From reading the registries to the last write no other qorreg writes them.
    WriterLock lock;
    std::string lockProblem;
    if (const WriterLock::Attempt attempt = lock.Take(kWriterPatience, lockProblem); attempt != WriterLock::Attempt::Taken) {
        return Fail("cannot sync: " + WriterLockProblem(attempt, lockProblem) + "; nothing was changed");
    }

    SyncRecord before;
    bool damaged = false;
    if (LONG error = ReadRecord(before, damaged)) {
        return Fail("cannot sync: the record of what sync brought cannot be read: " + StoreProblem(error, false));
    }
    if (damaged) {
        return Fail(std::string("cannot sync: the record of what sync brought (HKEY_LOCAL_MACHINE\\") + kRecordKey +
                    ") is damaged; nothing was changed");
    }
    PresentEntries present;
    for (const Registry& registry : {ManagerRegistry(), SystemRegistry(GUID_NULL)}) {
        // Indexing makes the list even when the registry does not exist, so the plan finds an
        // empty registry there and not a missing one.
        std::vector<StoredEntry>& entries = present[registry.path];
        const LONG error = ReadRegistry(registry.path, entries);
        if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND) {
            return Fail("cannot sync: " + std::string(registry.system ? "the System Object's registry" : registry.title) +
                        " cannot be read: " + StoreProblem(error, false) + "; nothing was changed");
        }
    }

    const SyncPlan plan = PlanSync(files, before, present);
    // The reason begins with its own colon, so it follows the path directly.
    for (const auto& [name, why] : plan.refused) Say(Shown(files, name) + why + "; this file changed nothing");
    // A refused file does not stop the others; the status is settled here and returned after their
    // changes are made.
    const int status = plan.refused.empty() ? kOk : kFailed;
    // The record is compared too, because a sync stopped just before its last step can leave every
    // entry right and only the record still to be put right.
    if (plan.writes.empty() && plan.removals.empty() && plan.record == before) {
        Report(files, before, plan);
        return status;
    }

    // What this sync is about to write is recorded as sync's before it is written: a sync
    // stopped midway leaves nothing that the next one would take for published by hand, and
    // the next one finishes it.
    const SyncRecord claimed = Union(before, plan.record);
    // If a.reg had K1 and now brings K2, the claim names both: K1 until it is gone, K2 before it
    // exists. When entries are only taken out, the earlier record already covers everything and
    // this write is skipped.
    if (claimed != before) {
        if (LONG error = WriteRecord(claimed)) return Fail("cannot sync: the registry cannot be written: " + StoreProblem(error, true));
    }
    const std::string unfinished = "; the next qorreg sync finishes what this one began";
    // Removals come before writes, so an entry that moves to a new key is not present under both
    // keys at once.
    for (const SyncChange& change : plan.removals) {
        if (LONG error = RemoveEntry(change.place)) {
            return Fail("cannot sync: taking out entry " + change.place.key + " failed: " + StoreProblem(error, true) + unfinished);
        }
    }
    for (const SyncChange& change : plan.writes) {
        if (LONG error = WriteEntry(change)) {
            return Fail("cannot sync: writing entry " + change.place.key + " failed: " + StoreProblem(error, true) + unfinished);
        }
    }
    // Narrows the claim to what is there now, and so must follow the last removal and write. When
    // entries were only added, the claim already equals the plan's record and no second write is
    // needed.
    if (plan.record != claimed) {
        if (LONG error = WriteRecord(plan.record)) {
            return Fail("cannot sync: the record of what sync brought cannot be written: " + StoreProblem(error, true) + unfinished);
        }
    }
    Report(files, before, plan);
    return status;
}

// Takes no lock and does not look at its options; the exit status is whatever PutOutput returns.
int Where(const Options&) { return PutOutput(StoreDescription()); }

}  // namespace qorreg
