// publish and unpublish through the system's own interfaces, and import: everything checked
// before the first write, and nothing left half-done when a write fails.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "check_steps.h"
#include "commands.h"
#include "import_plan.h"
#include "messages.h"
#include "output.h"
#include "registry_read.h"
#include "registry_write.h"
#include "system_link.h"
#include "unfinished_import.h"
#include "writer_lock.h"

namespace qorreg {

namespace {

// The registry object to write through: the System Manager's, or the connected system's own.
int WriteThrough(const Registry& registry, ManagerLink& link, qor::ComPtr<IqorServiceRegistry>& out, const std::string& what) {
    HRESULT hr = link.Connect();
    if (hr != S_OK) return Fail(what + ": connecting the System Manager failed: " + CodeText(hr));
    if (!registry.system) {
        hr = link.manager.As(IID_IqorServiceRegistry, out);
        if (hr != S_OK) return Fail(what + ": the System Manager gives no registry: " + CodeText(hr));
        return kOk;
    }
    hr = link.SystemRegistry(*registry.system, out);
    if (hr != S_OK) {
        return Fail(what + ": system " + GuidString(*registry.system) + " does not connect, so its registry cannot be reached: " +
                    CodeText(hr));
    }
    return kOk;
}

int CannotWrite(const std::string& what, const Registry& registry) {
    const LONG error = ProbeWrite(registry.path);
    if (error == ERROR_SUCCESS) return kOk;
    return Fail(what + ": " + registry.title + " cannot be written: " + StoreProblem(error, true));
}

// A publish that failed after its entry was made (a full disk): the system could not take the
// entry out again, and what it left is said.
int PublishFailed(const Registry& registry, HRESULT hr, const GUID& key) {
    const std::string failed = "publishing into " + registry.title + " failed: " + CodeText(hr);
    StoredEntry left;
    if (IsEqualGUID(key, GUID_NULL) || ReadEntry(registry.path, key, left) != ERROR_SUCCESS) return Fail(failed);
    const std::string unpublish = "qorreg unpublish " + (registry.system ? "--system " + GuidString(*registry.system) + " " : std::string());
    return Fail(failed + "; its entry " + GuidString(key) + " could not be taken out again and is left in the registry" +
                (left.HasText(kServiceObjectTypeID) ? std::string() : " without ServiceObjectTypeID, so the system passes over it") +
                "; " + unpublish + GuidString(key) + " takes it out once the registry can be written");
}

// A module published that does not load now is no error (it may be installed later), but it is
// said, with the loader's reason, as check would say it.
void WarnUnlessModuleLoads(const Registry& registry, const GUID& key, bool trace) {
    StoredEntry entry;
    if (ReadEntry(registry.path, key, entry) != ERROR_SUCCESS) return;
    const std::string problem = ModuleLoadProblem(registry, entry, trace);
    if (problem.empty()) return;
    Say("warning: " + problem + "; the entry is published all the same, and the system loads the module when a client "
        "connects it");
}

// The keys of the entries whose identifier is id, when key named no entry: an identifier given
// where the key was meant.
std::vector<std::string> EntriesIdentifiedBy(const Registry& registry, const GUID& id) {
    std::vector<std::string> keys;
    std::vector<StoredEntry> entries;
    if (ReadRegistry(registry.path, entries) != ERROR_SUCCESS) return keys;
    for (const StoredEntry& entry : entries) {
        if (!entry.key || !entry.HasText(kServiceObjectID)) continue;
        const auto entryId = ParseGuidArgument(entry.Value(kServiceObjectID).text);
        if (entryId && IsEqualGUID(*entryId, id)) keys.push_back(entry.name);
    }
    return keys;
}

}  // namespace

int Publish(const Options& options) {
    const std::string command = "publish";
    if (!options.type) return BadCommandLine(command, "publish needs --type system|docspace|scopefactory|GUID");
    const auto type = ParseType(*options.type);
    if (!type) {
        return BadCommandLine(command, "--type '" + *options.type + "' is neither system, docspace, scopefactory nor a GUID");
    }
    if (!options.location) return BadCommandLine(command, "publish needs --location, the service module's file");
    const auto location = TextArgument(command, "--location", *options.location);
    if (!location) return kBadCommandLine;
    if (location->empty()) return BadCommandLine(command, "--location is empty: it names the service module's file");
    std::optional<GUID> id;
    if (options.id && !(id = GuidArgument(command, "--id", *options.id))) return kBadCommandLine;
    std::optional<Utf16> profile;
    if (options.profile && !(profile = TextArgument(command, "--profile", *options.profile))) return kBadCommandLine;

    Registry registry;
    if (int status = SelectRegistry(options, registry)) return status;
    // From the check for the same service to the write no other qorreg publishes.
    WriterLock lock;
    std::string lockProblem;
    const WriterLock::Attempt attempt = lock.Take(kWriterPatience, lockProblem);
    std::vector<StoredEntry> entries;
    const LONG error = ReadRegistryIdentities(registry.path, entries);
    if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND) {
        return Fail("cannot publish: " + registry.title + " cannot be read: " + StoreProblem(error, false));
    }
    if (id) {
        if (const auto same = EntriesOf(entries, *id, *type); !same.empty()) {
            return Fail("cannot publish: " + registry.title + " has the " + TypeName(*type) + " " + GuidString(*id) +
                        " already (entry " + same[0]->name + "); unpublish it first");
        }
    }
    if (int status = CannotWrite("cannot publish", registry)) return status;
    if (attempt != WriterLock::Attempt::Taken) return Fail("cannot publish: " + WriterLockProblem(attempt, lockProblem));

    GUID key{};
    {
        ManagerLink link;
        qor::ComPtr<IqorServiceRegistry> target;
        if (int status = WriteThrough(registry, link, target, "cannot publish")) return status;
        const HRESULT hr = target->PublishServiceEntry(id ? &*id : nullptr, &*type, profile ? profile->c_str() : nullptr,
                                                       &QOR_MODULE_TYPE_LIBRARY, location->c_str(), QOR_ENCODING_DEFAULT, &key);
        if (hr != S_OK) return PublishFailed(registry, hr, key);
    }
    lock.Release();
    if (int status = PutOutput(GuidString(key) + "\n", "the entry is published, its key is " + GuidString(key))) return status;
    WarnUnlessModuleLoads(registry, key, options.trace);
    return kOk;
}

int Unpublish(const Options& options) {
    const auto key = GuidArgument("unpublish", "the key", options.operands[0]);
    if (!key) return kBadCommandLine;
    Registry registry;
    if (int status = SelectRegistry(options, registry)) return status;
    StoredEntry entry;
    const LONG error = ReadEntry(registry.path, *key, entry);
    if (error == ERROR_FILE_NOT_FOUND) {
        const std::vector<std::string> identified = EntriesIdentifiedBy(registry, *key);
        if (identified.empty()) return Fail("cannot unpublish: no entry " + GuidString(*key) + " in " + registry.title);
        return Fail("cannot unpublish: " + GuidString(*key) + " is the identifier of " + (identified.size() == 1 ? "entry " : "entries ") +
                    Joined(identified) + "; unpublish takes the key");
    }
    if (error != ERROR_SUCCESS) return Fail("cannot unpublish: " + registry.title + " cannot be read: " + StoreProblem(error, false));
    if (int status = CannotWrite("cannot unpublish", registry)) return status;

    ManagerLink link;
    qor::ComPtr<IqorServiceRegistry> target;
    if (int status = WriteThrough(registry, link, target, "cannot unpublish")) return status;
    const HRESULT hr = target->UnpublishServiceEntry(&*key);
    if (hr != S_OK) return Fail("unpublishing entry " + GuidString(*key) + " from " + registry.title + " failed: " + CodeText(hr));
    return kOk;
}

namespace {

// The largest file import reads: more than a registry of thousands of entries exports (an entry
// with the longest texts the system reads back takes some 3 KiB). A larger file, or a stream
// without end, is refused before it takes time and memory.
constexpr size_t kLargestImport = 16u << 20;

// Room kept on the store's file system for taking an import out again: every write of the
// registry's log, a delete's too, needs space until the store takes the log in. On a full disk an
// undo of 1,000 entries of the longest texts needed less than 256 KiB; the room is four times that
// at the least, more for a larger import.
uint64_t RoomForUndo(size_t entries) {
    constexpr uint64_t kLeast = 1u << 20;
    constexpr uint64_t kPerEntry = 2u << 10;
    constexpr uint64_t kMost = 4u << 20;
    const uint64_t room = kLeast + kPerEntry * entries;
    return room < kMost ? room : kMost;
}

// Reads the whole file, or says why not (its size beyond kLargestImport included).
int ReadImportFile(const std::string& name, std::string& bytes) {
    const std::filesystem::path path(std::u8string(name.begin(), name.end()));
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) return Fail("cannot import " + name + ": it is a folder");
    std::ifstream in(path, std::ios::binary);
    if (!in) return Fail("cannot import " + name + ": the file cannot be opened");
    bytes.resize(kLargestImport + 1);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (in.bad()) return Fail("cannot import " + name + ": the file cannot be read");
    bytes.resize(static_cast<size_t>(in.gcount()));
    if (bytes.size() > kLargestImport) {
        return Fail("cannot import " + name + ": the file is larger than " + std::to_string(kLargestImport >> 20) + " MiB (" +
                    std::to_string(kLargestImport) + " bytes), the most import reads; no service registry's export is that "
                    "large; nothing was imported");
    }
    return kOk;
}

// Whatever could not be taken out again after a failed write, said exactly.
int ImportFailed(const std::string& name, const std::string& what, ImportWriter& writer) {
    ReleaseRoom();
    const Leftovers left = writer.Undo();
    std::string problem;
    if (left.Empty()) {
        if (RemoveRecord(problem)) return Fail("cannot import " + name + ": " + what + "; nothing was imported");
        return Fail("cannot import " + name + ": " + what + "; nothing was imported, but the import's record stays (" + problem +
                    "); the next qorreg run removes it");
    }
    return Fail("cannot import " + name + ": " + what + "; what it had written cannot all be taken out again (" +
                StoreProblem(left.error, true) + "): left in the registry are " + left.Named() +
                "; the next qorreg run that can write the registry takes them out");
}

}  // namespace

int Import(const Options& options) {
    const std::string& name = options.operands[0];
    std::string bytes;
    if (int status = ReadImportFile(name, bytes)) return status;

    RegFile file;
    std::vector<ImportRegistry> plan;
    auto problem = ParseRegFile(bytes, file);
    if (!problem) problem = PlanImport(file, plan);
    if (problem) return Fail(name + ":" + std::to_string(problem->line) + ": " + problem->message + "; nothing was imported");
    bytes.clear();
    bytes.shrink_to_fit();

    // From the check against the registries to the last write no other qorreg writes.
    WriterLock lock;
    std::string lockProblem;
    const WriterLock::Attempt attempt = lock.Take(kWriterPatience, lockProblem);
    if (attempt == WriterLock::Attempt::Taken && FinishUnfinishedImport(true, &lock) != kOk) {
        return Fail("cannot import " + name + ": what an unfinished import left must be taken out first; nothing was imported");
    }

    // What the registries hold now decides what is left to write.
    std::vector<size_t> already(plan.size(), 0);
    for (size_t r = 0; r < plan.size(); ++r) {
        std::vector<StoredEntry> present;
        const LONG error = ReadRegistry(plan[r].path, present);
        if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND) {
            return Fail("cannot import " + name + ": " + plan[r].title + " cannot be read: " + StoreProblem(error, false) +
                        "; nothing was imported");
        }
        if (auto clash = CheckAgainst(present, plan[r], already[r])) {
            return Fail(name + ":" + std::to_string(clash->line) + ": " + clash->message + "; nothing was imported");
        }
    }
    ImportRecord record;
    record.file = name;
    for (const ImportRegistry& registry : plan) {
        if (registry.entries.empty()) continue;
        const LONG error = ProbeWrite(registry.path);
        if (error != ERROR_SUCCESS) {
            return Fail("cannot import " + name + ": " + registry.title + " cannot be written: " + StoreProblem(error, true) +
                        "; nothing was imported");
        }
        for (const std::string& level : MissingLevels(registry.path)) {
            if (std::find(record.levels.begin(), record.levels.end(), level) == record.levels.end()) record.levels.push_back(level);
        }
        for (const ImportEntry& entry : registry.entries) record.entries.emplace_back(registry.path, entry.name);
    }
    if (attempt != WriterLock::Attempt::Taken) {
        return Fail("cannot import " + name + ": " + WriterLockProblem(attempt, lockProblem) + "; nothing was imported");
    }

    // The record first: from here on, however the import ends, what it wrote is known.
    std::string recordProblem;
    const uint64_t room = RoomForUndo(record.entries.size());
    if (!record.entries.empty() && !WriteRecord(record, room, recordProblem)) {
        return Fail("cannot import " + name + ": the import's record, with the " + std::to_string(room) +
                    " bytes of room it keeps for taking the import out again, cannot be made: " + recordProblem +
                    "; nothing was imported");
    }
    ImportWriter writer;
    for (const ImportRegistry& registry : plan) {
        if (registry.entries.empty()) continue;
        std::string failed;
        if (LONG error = writer.Write(registry, failed)) {
            return ImportFailed(name, "writing " + failed + " into " + registry.title + " failed: " + StoreProblem(error, true), writer);
        }
    }
    // Without its record the import is final.
    if (!record.entries.empty() && !RemoveRecord(recordProblem)) {
        return ImportFailed(name, "its record cannot be removed, so the import cannot be made final: " + recordProblem, writer);
    }
    writer.Commit();
    if (plan.empty()) Say("imported nothing: " + name + " holds no entries");
    for (size_t r = 0; r < plan.size(); ++r) {
        Say("imported " + Counted(plan[r].entries.size(), "entry", "entries") + " into " + plan[r].title +
            (already[r] != 0 ? " (" + std::to_string(already[r]) + " present already)" : ""));
    }
    return kOk;
}

}  // namespace qorreg
