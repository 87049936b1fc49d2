#include "example_install.h"

#include <algorithm>
#include <string>
#include <vector>

#include "guid.h"
#include "messages.h"
#include "registry_read.h"
#include "system_link.h"
#include "writer_lock.h"

namespace qorreg {

namespace {

struct ExampleEntry {
    const char* kind;
    GUID id;
    const GUID* type;
    const char* module;  // a bare file name: found beside the programs, where every build puts it
};

constexpr ExampleEntry kSystem = {
    "system", {0x07A17521, 0xA626, 0x11D0, {0xB1, 0x1F, 0x00, 0x20, 0xAF, 0x27, 0xA8, 0x37}}, &QOR_SERVICE_TYPE_SYSTEM,
    QOR_EXAMPLE_SYSTEM_FILE};

// The first document space is the one the OIIDs of the probe's examples name.
constexpr ExampleEntry kSystemServices[] = {
    {"document space", {0xABCD4567, 0x8901, 0x2345, {0x67, 0x89, 0x12, 0x22, 0x32, 0x42, 0x56, 0x90}}, &QOR_SERVICE_TYPE_DOCSPACE,
     QOR_EXAMPLE_SERVICES_FILE},
    {"document space", {0xABCD4567, 0x8901, 0x2345, {0x67, 0x89, 0x12, 0x22, 0x32, 0x42, 0x56, 0x91}}, &QOR_SERVICE_TYPE_DOCSPACE,
     QOR_EXAMPLE_SERVICES_FILE},
    {"document space", {0xABCD4567, 0x8901, 0x2345, {0x67, 0x89, 0x12, 0x22, 0x32, 0x42, 0x56, 0x92}}, &QOR_SERVICE_TYPE_DOCSPACE,
     QOR_EXAMPLE_SERVICES_FILE},
    {"scope factory", QOR_SCOPEFACTORY_DEFAULT_ID, &QOR_SERVICE_TYPE_SCOPEFACTORY, QOR_EXAMPLE_SERVICES_FILE},
};

int StepFailed(const std::string& what, HRESULT hr) { return Fail(what + " failed: " + CodeText(hr)); }

// The writers' lock, held from reading what is installed to the last write, so that two
// installations at once do not both find an entry missing. Its failure is told after the
// registry's own reasons, which say more.
struct Locked {
    WriterLock lock;
    std::string problem;
    WriterLock::Attempt attempt = lock.Take(kWriterPatience, problem);

    int Status() const {
        switch (attempt) {
            case WriterLock::Attempt::Taken: return kOk;
            case WriterLock::Attempt::HeldByAnother:
                return Fail("another qorreg has been writing the registry for " + std::to_string(kWriterPatience.count() / 1000) +
                            " s (" + WriterLock::Name() + "); try again when it is done");
            case WriterLock::Attempt::Unavailable: break;
        }
        return Fail(problem);
    }
};

// What a registry holds now, read with the platform's calls; a registry never written is empty.
int ReadPresent(const Registry& registry, std::vector<StoredEntry>& entries) {
    const LONG error = ReadRegistry(registry.path, entries);
    if (error == ERROR_SUCCESS || error == ERROR_FILE_NOT_FOUND) return kOk;
    return Fail("cannot read " + registry.title + ": " + StoreProblem(error, false));
}

int CannotWrite(const Registry& registry) {
    const LONG error = ProbeWrite(registry.path);
    if (error == ERROR_SUCCESS) return kOk;
    return Fail(registry.title + " cannot be written: " + StoreProblem(error, true));
}

// Publishes the entry unless one of its identifier and type is there already.
HRESULT Ensure(IqorServiceRegistry* registry, const std::vector<StoredEntry>& present, const ExampleEntry& entry, int& published) {
    if (const auto found = EntriesOf(present, entry.id, *entry.type); !found.empty()) {
        Say("installed already: the example " + std::string(entry.kind) + " " + GuidString(entry.id) + " (key " + found[0]->name + ")");
        return S_OK;
    }
    const Utf16 location = Widen(entry.module);
    GUID key{};
    const HRESULT hr = registry->PublishServiceEntry(&entry.id, entry.type, nullptr, &QOR_MODULE_TYPE_LIBRARY, location.c_str(),
                                                     QOR_ENCODING_DEFAULT, &key);
    if (hr != S_OK) return hr;
    Say("published the example " + std::string(entry.kind) + " " + GuidString(entry.id) + " (" + entry.module + "): key " +
        GuidString(key));
    ++published;
    return S_OK;
}

// Whether the registry holds an entry the installation made: of its identifier, type and module.
bool Installed(const std::vector<StoredEntry>& present, const ExampleEntry& entry) {
    const Utf16 module = Widen(entry.module);
    const auto found = EntriesOf(present, entry.id, *entry.type);
    return std::any_of(found.begin(), found.end(), [&module](const StoredEntry* e) {
        return e->HasText(kModuleLocation) && e->Value(kModuleLocation).text == module;
    });
}

// Unpublishes every entry of the entry's identifier and type that names its module; entries of
// the same identifier that name another module are someone else's and stay.
HRESULT RemoveAll(IqorServiceRegistry* registry, const std::vector<StoredEntry>& present, const ExampleEntry& entry, int& removed) {
    const Utf16 module = Widen(entry.module);
    for (const StoredEntry* found : EntriesOf(present, entry.id, *entry.type)) {
        if (!found->HasText(kModuleLocation) || found->Value(kModuleLocation).text != module) continue;
        const HRESULT hr = registry->UnpublishServiceEntry(&*found->key);
        if (hr != S_OK) return hr;
        Say("removed the example " + std::string(entry.kind) + " " + GuidString(entry.id) + " (key " + found->name + ")");
        ++removed;
    }
    return S_OK;
}

}  // namespace

int InstallExample() {
    const Registry manager = ManagerRegistry();
    const Registry system = SystemRegistry(kSystem.id);
    const Locked locked;
    std::vector<StoredEntry> managerEntries, systemEntries;
    if (int status = ReadPresent(manager, managerEntries)) return status;
    if (int status = ReadPresent(system, systemEntries)) return status;
    if (int status = CannotWrite(manager)) return status;
    if (int status = CannotWrite(system)) return status;
    if (int status = locked.Status()) return status;

    ManagerLink link;
    HRESULT hr = link.Connect();
    if (hr != S_OK) return StepFailed("connecting the System Manager", hr);
    int published = 0;
    hr = Ensure(link.registry.Get(), managerEntries, kSystem, published);
    if (hr != S_OK) return StepFailed("publishing the example system", hr);

    // The document spaces and the scope factory belong in the system's own registry, which only
    // the connected system can show.
    qor::ComPtr<IqorServiceRegistry> systemRegistry;
    hr = link.SystemRegistry(kSystem.id, systemRegistry);
    if (hr != S_OK) return StepFailed("connecting the example system", hr);
    for (const ExampleEntry& entry : kSystemServices) {
        hr = Ensure(systemRegistry.Get(), systemEntries, entry, published);
        if (hr != S_OK) return StepFailed("publishing the example's services", hr);
    }
    Say(published == 0 ? "the example system is installed already" : "the example system is installed");
    return kOk;
}

int UninstallExample() {
    const Registry manager = ManagerRegistry();
    const Registry system = SystemRegistry(kSystem.id);
    const Locked locked;
    std::vector<StoredEntry> managerEntries, systemEntries;
    if (int status = ReadPresent(manager, managerEntries)) return status;
    if (int status = ReadPresent(system, systemEntries)) return status;
    if (!Installed(managerEntries, kSystem) &&
        std::none_of(std::begin(kSystemServices), std::end(kSystemServices),
                     [&systemEntries](const ExampleEntry& entry) { return Installed(systemEntries, entry); })) {
        Say("the example system is not installed");
        return kOk;
    }
    if (int status = CannotWrite(manager)) return status;
    if (int status = CannotWrite(system)) return status;
    if (int status = locked.Status()) return status;

    ManagerLink link;
    HRESULT hr = link.Connect();
    if (hr != S_OK) return StepFailed("connecting the System Manager", hr);
    int removed = 0;
    int status = kOk;
    // The system's own entries first: they are reached through the system, while it is installed.
    qor::ComPtr<IqorServiceRegistry> systemRegistry;
    hr = link.SystemRegistry(kSystem.id, systemRegistry);
    if (hr == S_OK) {
        for (const ExampleEntry& entry : kSystemServices) {
            hr = RemoveAll(systemRegistry.Get(), systemEntries, entry, removed);
            if (hr != S_OK) return StepFailed("unpublishing the example's services", hr);
        }
        systemRegistry.Reset();
    } else if (hr != QORRC_ITEM_NOT_FOUND) {
        // A system that cannot be connected keeps its services; its own entry still goes.
        status = StepFailed("connecting the example system (its document spaces and scope factory stay)", hr);
    }
    hr = RemoveAll(link.registry.Get(), managerEntries, kSystem, removed);
    if (hr != S_OK) return StepFailed("unpublishing the example system", hr);
    if (removed == 0) Say("the example system is not installed");
    return status;
}

}  // namespace qorreg
