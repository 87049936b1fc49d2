// publish and unpublish through the system's own interfaces, and import: everything checked
// before the first write, and nothing left half-done when a write fails.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "commands.h"
#include "import_plan.h"
#include "messages.h"
#include "output.h"
#include "registry_read.h"
#include "registry_write.h"
#include "system_link.h"

namespace qorreg {

namespace {

// The registry object to write through: the System Manager's, or the connected system's own.
int WriteThrough(const Registry& registry, ManagerLink& link, Ref<IqorServiceRegistry>& out, const std::string& what) {
    HRESULT hr = link.Connect();
    if (hr != S_OK) return Fail(what + ": connecting the System Manager failed: " + CodeText(hr));
    if (!registry.system) {
        hr = link.manager->QueryInterface(IID_IqorServiceRegistry, out.PutVoid());
        if (hr != S_OK) return Fail(what + ": the System Manager gives no registry: " + CodeText(hr));
        return kOk;
    }
    hr = link.SystemRegistry(*registry.system, out);
    if (hr != S_OK) {
        return Fail(what + ": system " + GuidText(*registry.system) + " does not connect, so its registry cannot be reached: " +
                    CodeText(hr));
    }
    return kOk;
}

int CannotWrite(const std::string& what, const Registry& registry) {
    const LONG error = ProbeWrite(registry.path);
    if (error == ERROR_SUCCESS) return kOk;
    return Fail(what + ": " + registry.title + " cannot be written: " + StoreProblem(error, true));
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
    std::vector<StoredEntry> entries;
    const LONG error = ReadRegistryIdentities(registry.path, entries);
    if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND) {
        return Fail("cannot publish: " + registry.title + " cannot be read: " + StoreProblem(error, false));
    }
    if (id) {
        if (const auto same = EntriesOf(entries, *id, *type); !same.empty()) {
            return Fail("cannot publish: " + registry.title + " has the " + TypeName(*type) + " " + GuidText(*id) +
                        " already (entry " + same[0]->name + "); unpublish it first");
        }
    }
    if (int status = CannotWrite("cannot publish", registry)) return status;

    GUID key{};
    {
        ManagerLink link;
        Ref<IqorServiceRegistry> target;
        if (int status = WriteThrough(registry, link, target, "cannot publish")) return status;
        const HRESULT hr = target->PublishServiceEntry(id ? &*id : nullptr, &*type, profile ? profile->c_str() : nullptr,
                                                       &QOR_MODULE_TYPE_LIBRARY, location->c_str(), QOR_ENCODING_DEFAULT, &key);
        if (hr != S_OK) return Fail("publishing into " + registry.title + " failed: " + CodeText(hr));
    }
    // The new key is the last line, after every trace line of the libraries it went through.
    WriteOutput(GuidText(key) + "\n");
    return kOk;
}

int Unpublish(const Options& options) {
    const auto key = GuidArgument("unpublish", "the key", options.operands[0]);
    if (!key) return kBadCommandLine;
    Registry registry;
    if (int status = SelectRegistry(options, registry)) return status;
    StoredEntry entry;
    const LONG error = ReadEntry(registry.path, *key, entry);
    if (error == ERROR_FILE_NOT_FOUND) return Fail("cannot unpublish: no entry " + GuidText(*key) + " in " + registry.title);
    if (error != ERROR_SUCCESS) return Fail("cannot unpublish: " + registry.title + " cannot be read: " + StoreProblem(error, false));
    if (int status = CannotWrite("cannot unpublish", registry)) return status;

    ManagerLink link;
    Ref<IqorServiceRegistry> target;
    if (int status = WriteThrough(registry, link, target, "cannot unpublish")) return status;
    const HRESULT hr = target->UnpublishServiceEntry(&*key);
    if (hr != S_OK) return Fail("unpublishing entry " + GuidText(*key) + " from " + registry.title + " failed: " + CodeText(hr));
    return kOk;
}

int Import(const Options& options) {
    const std::string& name = options.operands[0];
    const std::filesystem::path path(std::u8string(name.begin(), name.end()));
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) return Fail("cannot import " + name + ": it is a folder");
    std::ifstream in(path, std::ios::binary);
    if (!in) return Fail("cannot import " + name + ": the file cannot be opened");
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) return Fail("cannot import " + name + ": the file cannot be read");

    RegFile file;
    std::vector<ImportRegistry> plan;
    auto problem = ParseRegFile(bytes.str(), file);
    if (!problem) problem = PlanImport(file, plan);
    if (problem) return Fail(name + ":" + std::to_string(problem->line) + ": " + problem->message + "; nothing was imported");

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
    for (const ImportRegistry& registry : plan) {
        if (registry.entries.empty()) continue;
        const LONG error = ProbeWrite(registry.path);
        if (error != ERROR_SUCCESS) {
            return Fail("cannot import " + name + ": " + registry.title + " cannot be written: " + StoreProblem(error, true) +
                        "; nothing was imported");
        }
    }

    ImportWriter writer;
    for (const ImportRegistry& registry : plan) {
        if (registry.entries.empty()) continue;
        std::string failed;
        if (LONG error = writer.Write(registry, failed)) {
            return Fail("cannot import " + name + ": writing " + failed + " into " + registry.title + " failed: " +
                        StoreProblem(error, true) + "; nothing was imported");
        }
    }
    writer.Commit();
    if (plan.empty()) Say("imported nothing: " + name + " holds no entries");
    for (size_t r = 0; r < plan.size(); ++r) {
        Say("imported " + std::to_string(plan[r].entries.size()) + " entries into " + plan[r].title +
            (already[r] != 0 ? " (" + std::to_string(already[r]) + " present already)" : ""));
    }
    return kOk;
}

}  // namespace qorreg
