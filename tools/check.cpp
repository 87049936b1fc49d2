// check: for every entry of a registry, what would stop it from working, one line each.
#include <map>
#include <tuple>

#include "commands.h"
#include "messages.h"
#include "registry_read.h"
#include "system_link.h"

namespace qorreg {

namespace {

constexpr ValueIndex kRequired[] = {kServiceObjectID, kServiceObjectTypeID, kModuleTypeID, kModuleLocation, kCharSetEncodingID};

struct Checked {
    const StoredEntry* entry;
    GUID id{};
    GUID type{};
    bool usable = false;  // values and module in order: worth connecting
};

std::string JoinNames(const std::vector<std::string>& names) {
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) {
        out += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    }
    return out;
}

// The values' problems, one line each; empty when the entry's values are as the system writes them.
std::vector<std::string> ValueProblems(const StoredEntry& entry) {
    std::vector<std::string> problems;
    std::vector<std::string> missing;
    for (const ValueIndex index : kRequired) {
        if (entry.Value(index).state == ValueState::Missing) missing.push_back(kValueNames[index].narrow);
    }
    if (!missing.empty()) {
        problems.push_back(JoinNames(missing) + (missing.size() == 1 ? " is" : " are") +
                           " missing (a partly written entry, as a publisher stopped midway leaves)");
    }
    for (int i = 0; i < kValueCount; ++i) {
        const StoredValue& value = entry.values[i];
        const std::string name = kValueNames[i].narrow;
        if (value.state == ValueState::NotText) {
            problems.push_back(name + " is not text (registry type " + std::to_string(value.type) + ")");
            continue;
        }
        if (value.state != ValueState::Text) continue;
        if ((i == kProfile || i == kModuleLocation) && value.bytes > kReadBackBytes) {
            problems.push_back(name + " is " + std::to_string(value.text.size()) + " UTF-16 units long; the system reads back at most " +
                               std::to_string(kMaxTextUnits) + ", so it reads as missing");
        }
        if (i == kServiceObjectID || i == kServiceObjectTypeID || i == kModuleTypeID) {
            const auto id = ParseGuid(value.text);
            if (!id) {
                problems.push_back(name + " \"" + MessageText(value.text) + "\" is not a GUID's text");
            } else if (i == kModuleTypeID && !IsEqualGUID(*id, QOR_MODULE_TYPE_LIBRARY)) {
                problems.push_back("ModuleTypeID " + GuidText(*id) + " is not the type of a service module library");
            }
        }
        if (i == kCharSetEncodingID && value.text != Widen(kEncodingText)) {
            problems.push_back("CharSetEncodingID is \"" + MessageText(value.text) + "\"; the system takes only entries of 1000");
        }
        if (i == kModuleLocation && value.text.empty()) problems.push_back("ModuleLocation is empty");
    }
    return problems;
}

// What the platform's loader makes of the module location, by its own rules.
std::string ModuleProblem(const Utf16& location) {
    const std::string shown = "module " + MessageText(location);
    const HMODULE module = LoadLibraryW(location.c_str());
    if (module == nullptr) return shown + " is not found by the loader, or does not load";
    const bool exported = GetProcAddress(module, QOR_GETSERVICEOBJECT_NAME) != nullptr;
    FreeLibrary(module);
    return exported ? std::string() : shown + " has no " + QOR_GETSERVICEOBJECT_NAME + " export";
}

// A refusal with the system's own description of its code, where it gives one.
std::string Refusal(const std::string& what, HRESULT hr, IqorSystem* system, IMalloc* allocator) {
    std::string line = what + " refuses to connect: " + CodeText(hr);
    if (system == nullptr) return line;
    GivenString description(allocator);
    if (system->GetResultCodeDescription(hr, description.Put()) == S_OK && description.Get() != nullptr) {
        Utf16 text(description.Get());
        while (!text.empty() && text.front() == ' ') text.erase(0, 1);
        if (!text.empty()) line += ": " + MessageText(text);
    }
    return line;
}

class Checker {
public:
    explicit Checker(const Registry& registry) : registry_(registry) {}

    void Problem(const std::string& subject, const std::string& line) {
        Say(subject + ": " + line);
        ++problems_;
    }
    int Problems() const { return problems_; }

    void CheckEntries(const std::vector<StoredEntry>& stored, std::vector<Checked>& checked) {
        for (const StoredEntry& entry : stored) {
            if (!entry.key) {
                Problem("subkey \"" + MessageText(entry.name) + "\"",
                        "its name is not the GUID text of a key, so it is no entry and the system passes over it");
                continue;
            }
            Checked c{&entry};
            const std::vector<std::string> problems = ValueProblems(entry);
            for (const std::string& line : problems) Problem("entry " + entry.name, line);
            if (!problems.empty()) continue;
            c.id = *ParseGuid(entry.Value(kServiceObjectID).text);
            c.type = *ParseGuid(entry.Value(kServiceObjectTypeID).text);
            const std::string module = ModuleProblem(entry.Value(kModuleLocation).text);
            if (!module.empty()) Problem("entry " + entry.name, module);
            c.usable = module.empty();
            checked.push_back(c);
        }
    }

    void CheckDuplicates(std::vector<Checked>& checked) {
        std::map<std::tuple<std::string, std::string>, std::vector<Checked*>> byService;
        for (Checked& c : checked) byService[{GuidText(c.type), GuidText(c.id)}].push_back(&c);
        for (auto& [service, same] : byService) {
            if (same.size() < 2) continue;
            std::vector<std::string> names;
            for (Checked* c : same) names.push_back(c->entry->name);
            Problem("entries " + JoinNames(names), "all are the " + TypeName(same[0]->type) + " " + GuidText(same[0]->id) +
                                                       "; the system takes one of them and passes over the rest");
            // Which one the system takes is its own affair: connecting says nothing more.
            for (Checked* c : same) c->usable = false;
        }
    }

    void CheckSystems(const std::vector<Checked>& checked) {
        ManagerLink link;
        bool connected = false;
        for (const Checked& c : checked) {
            if (!c.usable || !IsEqualGUID(c.type, QOR_SERVICE_TYPE_SYSTEM)) continue;
            if (!connected && !Connect(link)) return;
            connected = true;
            Ref<IqorSystem> system;
            const HRESULT hr = link.manager->ConnectSystem(&c.id, nullptr, &IID_IqorSystem, system.PutVoid());
            if (hr != S_OK) Problem("entry " + c.entry->name, Refusal("system " + GuidText(c.id), hr, nullptr, nullptr));
        }
    }

    // The services of a system's own registry, connected through the system.
    void CheckServices(const std::vector<Checked>& checked) {
        ManagerLink link;
        if (!Connect(link)) return;
        const GUID& id = *registry_.system;
        Ref<IqorSystem> system;
        const HRESULT hr = link.manager->ConnectSystem(&id, nullptr, &IID_IqorSystem, system.PutVoid());
        if (hr != S_OK) {
            Problem("system " + GuidText(id), Refusal("it", hr, nullptr, nullptr) + "; its services cannot be connected");
            return;
        }
        for (const Checked& c : checked) {
            if (!c.usable) continue;
            if (IsEqualGUID(c.type, QOR_SERVICE_TYPE_DOCSPACE)) {
                Ref<IUnknown> docSpace;
                const HRESULT connected = system->ConnectDocSpace(&c.id, nullptr, &IID_IUnknown, docSpace.PutVoid());
                if (connected != S_OK) {
                    Problem("entry " + c.entry->name,
                            Refusal("document space " + GuidText(c.id), connected, system.Get(), link.allocator.Get()));
                }
            } else if (IsEqualGUID(c.type, QOR_SERVICE_TYPE_SCOPEFACTORY) && IsEqualGUID(c.id, QOR_SCOPEFACTORY_DEFAULT_ID)) {
                Ref<IqorScopeFactory> factory;
                const HRESULT connected = system->QueryInterface(IID_IqorScopeFactory, factory.PutVoid());
                if (connected != S_OK) {
                    Problem("entry " + c.entry->name,
                            Refusal("the default scope factory", connected, system.Get(), link.allocator.Get()));
                }
            }
        }
    }

private:
    bool Connect(ManagerLink& link) {
        const HRESULT hr = link.Connect();
        if (hr == S_OK) return true;
        Problem("the System Manager", "connecting it failed: " + CodeText(hr));
        return false;
    }

    const Registry& registry_;
    int problems_ = 0;
};

}  // namespace

int Check(const Options& options) {
    Registry registry;
    if (int status = SelectRegistry(options, registry)) return status;
    std::vector<StoredEntry> stored;
    const LONG error = ReadRegistry(registry.path, stored);
    if (error == ERROR_FILE_NOT_FOUND) {
        Say("check: nothing is installed in " + registry.title + ", so nothing is wrong with it");
        return kOk;
    }
    if (error != ERROR_SUCCESS) return Fail("cannot check " + registry.title + ": " + StoreProblem(error, false));

    Checker checker(registry);
    std::vector<Checked> checked;
    checker.CheckEntries(stored, checked);
    checker.CheckDuplicates(checked);
    if (registry.system) checker.CheckServices(checked);
    else checker.CheckSystems(checked);

    const std::string counted = std::to_string(stored.size()) + " subkey(s) of " + registry.title;
    if (checker.Problems() == 0) {
        Say("check: " + counted + ": no problems");
        return kOk;
    }
    Say("check: " + counted + ": " + std::to_string(checker.Problems()) + " problem(s)");
    return kFailed;
}

}  // namespace qorreg
