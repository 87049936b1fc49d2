// The checking process of check: loads and connects what the steps name, and says how each went.
#include "check_steps.h"

#include <cstdio>

#include "messages.h"
#include "registry_read.h"
#include "system_link.h"

namespace qorreg {

namespace {

void Emit(const std::string& line) {
    const std::string whole = line + "\n";
    std::fwrite(whole.data(), 1, whole.size(), stderr);
    std::fflush(stderr);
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

class Steps {
public:
    explicit Steps(const Registry& registry) : registry_(registry) {}

    // False when the step cannot be taken further (the System Manager or the system does not
    // connect): what is wrong was said.
    bool Run(const std::string& step) {
        Emit(kBegin + step);
        std::string problem;
        if (step == kSystemStep) {
            if (!System()) return false;
        } else if (step.rfind("module:", 0) == 0 || step.rfind("connect:", 0) == 0) {
            const bool module = step[0] == 'm';
            StoredEntry entry;
            const auto key = ParseGuid(step.substr(step.find(':') + 1));
            const LONG error = key ? ReadEntry(registry_.path, *key, entry) : ERROR_INVALID_PARAMETER;
            if (error != ERROR_SUCCESS) {
                problem = "the entry cannot be read again: " + StoreProblem(error, false);
            } else if (module) {
                problem = ModuleProblem(entry.Value(kModuleLocation).text);
            } else if (!Connect(entry, problem)) {
                return false;
            }
        } else {
            problem = "no such step";
        }
        Emit(kDone + step + " " + problem);
        return true;
    }

private:
    bool Manager() {
        if (link_.manager) return true;
        const HRESULT hr = link_.Connect();
        if (hr == S_OK) return true;
        Emit(std::string(kDone) + kManagerStep + " connecting it failed: " + CodeText(hr));
        return false;
    }

    // The system whose own registry is checked, connected once.
    bool System() {
        if (system_) return true;
        if (!Manager()) return false;
        const GUID& id = *registry_.system;
        const HRESULT hr = link_.manager->ConnectSystem(&id, nullptr, &IID_IqorSystem, system_.PutVoid());
        if (hr == S_OK) return true;
        Emit(std::string(kDone) + kSystemStep + " " + Refusal("it", hr, nullptr, nullptr) + "; its services cannot be connected");
        return false;
    }

    bool Connect(const StoredEntry& entry, std::string& problem) {
        const auto id = ParseGuid(entry.Value(kServiceObjectID).text);
        const auto type = ParseGuid(entry.Value(kServiceObjectTypeID).text);
        if (!id || !type) {
            problem = "the entry's identifier or type is not a GUID's text now";
            return true;
        }
        if (!registry_.system) {
            if (!Manager()) return false;
            Ref<IqorSystem> system;
            const HRESULT hr = link_.manager->ConnectSystem(&*id, nullptr, &IID_IqorSystem, system.PutVoid());
            if (hr != S_OK) problem = Refusal("system " + GuidText(*id), hr, nullptr, nullptr);
            return true;
        }
        if (!System()) return false;
        if (IsEqualGUID(*type, QOR_SERVICE_TYPE_DOCSPACE)) {
            Ref<IUnknown> docSpace;
            const HRESULT hr = system_->ConnectDocSpace(&*id, nullptr, &IID_IUnknown, docSpace.PutVoid());
            if (hr != S_OK) problem = Refusal("document space " + GuidText(*id), hr, system_.Get(), link_.allocator.Get());
        } else if (IsEqualGUID(*type, QOR_SERVICE_TYPE_SCOPEFACTORY)) {
            Ref<IqorScopeFactory> factory;
            const HRESULT hr = system_->QueryInterface(IID_IqorScopeFactory, factory.PutVoid());
            if (hr != S_OK) problem = Refusal("the default scope factory", hr, system_.Get(), link_.allocator.Get());
        }
        return true;
    }

    const Registry& registry_;
    ManagerLink link_;
    Ref<IqorSystem> system_;
};

}  // namespace

int CheckSteps(const Options& options) {
    Registry registry;
    if (int status = SelectRegistry(options, registry)) return status;
    Steps steps(registry);
    for (const std::string& step : options.operands) {
        if (!steps.Run(step)) break;
    }
    return kOk;
}

}  // namespace qorreg
