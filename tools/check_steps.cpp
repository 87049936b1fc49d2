// The checking process of check: loads and connects what the steps name, and says how each went.
#include "check_steps.h"

#include <cstdio>

#include "messages.h"
#include "module_loader.h"
#include "registry_read.h"
#include "system_link.h"

namespace qorreg {

namespace {

// The line and its newline go out in one write and are flushed at once, so a begin line has
// already left this process if the module it announces then ends it.
void Emit(const std::string& line) {
    const std::string whole = line + "\n";
    std::fwrite(whole.data(), 1, whole.size(), stderr);
    std::fflush(stderr);
}

// What the platform's loader makes of the module location, by its own rules, and why.
std::string ModuleProblem(const Utf16& location) {
    const std::string shown = "module " + MessageText(location);
    qor::Library module;
    std::string reason;
    if (!LoadModule(location, module, reason)) return shown + " does not load: " + reason;
    // Loading is not enough: a module without this export is reported as a problem too.
    if (module.Symbol<QOR_GETSERVICEOBJECT>(QOR_GETSERVICEOBJECT_NAME) == nullptr) {
        return shown + " has no " + QOR_GETSERVICEOBJECT_NAME + " export";
    }
    return {};
}

// A refusal with the system's own description of its code, where it gives one.
std::string Refusal(const std::string& what, HRESULT hr, IqorSystem* system, IMalloc* allocator) {
    // Without a system there is nothing to ask for a description, so the line ends at the code.
    // Callers pass null when it is the system itself that refused.
    std::string line = what + " refuses to connect: " + CodeText(hr);
    if (system == nullptr) return line;
    qor::QorString description(allocator);
    if (system->GetResultCodeDescription(hr, description.Put()) == S_OK && description) {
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
        // Said before any work, because the checker blames an abrupt end or a hang on a step that
        // has begun but has no done line.
        Emit(kBegin + step);
        std::string problem;
        if (step == kSystemStep) {
            if (!System()) return false;
        } else if (step.rfind("module:", 0) == 0 || step.rfind("connect:", 0) == 0) {
            const bool module = step[0] == 'm';
            StoredEntry entry;
            const auto key = ParseGuidArgument(step.substr(step.find(':') + 1));
            // This process is handed only the step's text, so the entry is read afresh and may
            // have changed or gone since the checker listed it.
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
        // The checker splits this at the first space, so the step's text must hold none. "module:X
        // " gives the name "module:X" and an empty problem, which means all is well.
        Emit(kDone + step + " " + problem);
        return true;
    }

private:
    bool Manager() {
        if (link_.manager) return true;
        const HRESULT hr = link_.Connect();
        if (hr == S_OK) return true;
        // Named for the manager instead of the step: the checker files it as the manager's
        // refusal, leaves the step unsettled and drops the remaining steps that are not module
        // steps.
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
        // During a connect step this name differs from the step's own, which tells the checker
        // that the system refused, not the service. For the system step itself it is the ordinary
        // done line.
        Emit(std::string(kDone) + kSystemStep + " " + Refusal("it", hr, nullptr, nullptr) + "; its services cannot be connected");
        return false;
    }

    // False only when the manager or the system does not connect, which stops the run. A refusal
    // by the entry's own service goes into problem and returns true, so later steps still run.
    bool Connect(const StoredEntry& entry, std::string& problem) {
        const auto id = ParseGuidArgument(entry.Value(kServiceObjectID).text);
        const auto type = ParseGuidArgument(entry.Value(kServiceObjectTypeID).text);
        if (!id || !type) {
            problem = "the entry's identifier or type is not a GUID's text now";
            return true;
        }
        if (!registry_.system) {
            if (!Manager()) return false;
            qor::ComPtr<IqorSystem> system;
            const HRESULT hr = link_.manager->ConnectSystem(&*id, nullptr, &IID_IqorSystem, system.PutVoid());
            if (hr != S_OK) problem = Refusal("system " + GuidString(*id), hr, nullptr, nullptr);
            return true;
        }
        if (!System()) return false;
        if (IsEqualGUID(*type, QOR_SERVICE_TYPE_DOCSPACE)) {
            qor::ComPtr<IUnknown> docSpace;
            const HRESULT hr = system_->ConnectDocSpace(&*id, nullptr, &IID_IUnknown, docSpace.PutVoid());
            if (hr != S_OK) problem = Refusal("document space " + GuidString(*id), hr, system_.Get(), link_.allocator.Get());
        } else if (IsEqualGUID(*type, QOR_SERVICE_TYPE_SCOPEFACTORY)) {
            qor::ComPtr<IqorScopeFactory> factory;
            // The factory is asked of the connected system by interface, and the entry's
            // identifier takes no part. The checker sends this step only for the default factory's
            // identifier.
            const HRESULT hr = system_.As(IID_IqorScopeFactory, factory);
            if (hr != S_OK) problem = Refusal("the default scope factory", hr, system_.Get(), link_.allocator.Get());
        }
        return true;
    }

    const Registry& registry_;
    ManagerLink link_;
    // Kept across steps, so one connection serves them all. Declared after link_, it is destroyed
    // before it.
    qor::ComPtr<IqorSystem> system_;
};

}  // namespace

// Problems travel in the done lines, not in the status: kOk is returned even when a step stops the
// run.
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
