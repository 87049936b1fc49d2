// check: for every entry of a registry, what would stop it from working, one line each. Modules
// are loaded and services connected in checking processes of their own (check_steps.h).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <tuple>

#include "check_steps.h"
#include "child_process.h"
#include "commands.h"
#include "messages.h"
#include "registry_read.h"

namespace qorreg {

namespace {

constexpr EntryValue kRequired[] = {kServiceObjectID, kServiceObjectTypeID, kModuleTypeID, kModuleLocation, kCharSetEncodingID};

struct Checked {
    const StoredEntry* entry;
    GUID id{};
    GUID type{};
    size_t index = 0;        // among the stored entries
    bool duplicate = false;  // one of several entries of its service: not worth connecting
};

// The values' problems, one line each; empty when the entry's values are as the system writes them.
std::vector<std::string> ValueProblems(const StoredEntry& entry) {
    std::vector<std::string> problems;
    std::vector<std::string> missing;
    for (const EntryValue index : kRequired) {
        if (entry.Value(index).state == ValueState::Missing) missing.push_back(kEntryValueNames[index].narrow);
    }
    if (!missing.empty()) {
        problems.push_back(Joined(missing) + (missing.size() == 1 ? " is" : " are") +
                           " missing (a partly written entry, as a publisher stopped midway leaves)");
    }
    for (int i = 0; i < kEntryValueCount; ++i) {
        const StoredValue& value = entry.values[i];
        const std::string name = kEntryValueNames[i].narrow;
        if (value.state == ValueState::NotText) {
            problems.push_back(name + " is not text (registry type " + std::to_string(value.type) + ")");
            continue;
        }
        if (value.state != ValueState::Text) continue;
        if ((i == kProfile || i == kModuleLocation) && value.bytes > kEntryReadBytes) {
            problems.push_back(name + " is " + std::to_string(value.text.size()) + " UTF-16 units long; the system reads back at most " +
                               std::to_string(kMaxTextUnits) + ", so it reads as missing");
        }
        if (i == kServiceObjectID || i == kServiceObjectTypeID || i == kModuleTypeID) {
            const auto id = ParseGuidArgument(value.text);
            if (!id) {
                problems.push_back(name + " \"" + MessageText(value.text) + "\" is not a GUID's text");
            } else if (i == kModuleTypeID && !IsEqualGUID(*id, QOR_MODULE_TYPE_LIBRARY)) {
                problems.push_back("ModuleTypeID " + GuidString(*id) + " is not the type of a service module library");
            }
        }
        if (i == kCharSetEncodingID && value.text != kEncodingText) {
            problems.push_back("CharSetEncodingID is \"" + MessageText(value.text) + "\"; the system takes only entries of 1000");
        }
        if (i == kModuleLocation && value.text.empty()) problems.push_back("ModuleLocation is empty");
    }
    return problems;
}

// How long a checking process may take over one step (loading a module, connecting a service)
// before it is taken for hung and stopped.
constexpr std::chrono::seconds kStepPatience{30};

struct Step {
    enum Kind { Module, System, Connect } kind;
    size_t entry = 0;  // index into the stored entries (not for System)
    std::string text;  // as the checking process takes it
};

// The results the checking processes gave: what is wrong, per stored entry.
struct Results {
    std::vector<std::string> module, connect;  // per stored entry; empty when all is well or not checked
    std::string manager, system;               // the System Manager, or the system of --system, refused
};

class Checker {
public:
    Checker(const Registry& registry, const std::vector<StoredEntry>& stored, bool trace)
        : registry_(registry), stored_(stored), trace_(trace), lines_(stored.size()) {
        results_.module.resize(stored.size());
        results_.connect.resize(stored.size());
    }

    void CheckEntries(std::vector<Checked>& checked) {
        for (size_t i = 0; i < stored_.size(); ++i) {
            const StoredEntry& entry = stored_[i];
            if (!entry.key) {
                lines_[i].push_back("subkey \"" + MessageText(entry.name) +
                                    "\": its name is not the GUID text of a key, so it is no entry and the system passes over it");
                continue;
            }
            Checked c{&entry};
            const std::vector<std::string> problems = ValueProblems(entry);
            for (const std::string& line : problems) lines_[i].push_back("entry " + entry.name + ": " + line);
            if (!problems.empty()) continue;
            c.id = *ParseGuidArgument(entry.Value(kServiceObjectID).text);
            c.type = *ParseGuidArgument(entry.Value(kServiceObjectTypeID).text);
            c.index = i;
            checked.push_back(c);
        }
    }

    void CheckDuplicates(std::vector<Checked>& checked) {
        std::map<std::tuple<std::string, std::string>, std::vector<Checked*>> byService;
        for (Checked& c : checked) byService[{GuidString(c.type), GuidString(c.id)}].push_back(&c);
        for (auto& [service, same] : byService) {
            if (same.size() < 2) continue;
            std::vector<std::string> names;
            for (Checked* c : same) names.push_back(c->entry->name);
            duplicates_.push_back("entries " + Joined(names) + ": all are the " + TypeName(same[0]->type) + " " +
                                  GuidString(same[0]->id) + "; the system takes one of them and passes over the rest");
            // Which one the system takes is its own affair: connecting says nothing more.
            for (Checked* c : same) c->duplicate = true;
        }
    }

    // Every module loaded, and every service the registry's owner connects, in checking
    // processes; a service only when its module is in order.
    void CheckModulesAndServices(const std::vector<Checked>& checked) {
        std::vector<Step> modules;
        for (const Checked& c : checked) modules.push_back({Step::Module, c.index, "module:" + c.entry->name});
        RunSteps(modules);

        std::vector<Step> connects;
        if (registry_.system) connects.push_back({Step::System, 0, kSystemStep});
        for (const Checked& c : checked) {
            if (c.duplicate || !results_.module[c.index].empty()) continue;
            const bool wanted = registry_.system ? IsEqualGUID(c.type, QOR_SERVICE_TYPE_DOCSPACE) ||
                                                       (IsEqualGUID(c.type, QOR_SERVICE_TYPE_SCOPEFACTORY) &&
                                                        IsEqualGUID(c.id, QOR_SCOPEFACTORY_DEFAULT_ID))
                                                 : IsEqualGUID(c.type, QOR_SERVICE_TYPE_SYSTEM);
            if (wanted) connects.push_back({Step::Connect, c.index, "connect:" + c.entry->name});
        }
        // A system's own registry is judged through the system, even with nothing in it to connect.
        RunSteps(connects);
    }

    // Whether the module of one stored entry loads, in a checking process: empty when it does,
    // else what is wrong (also when no checking process could tell).
    std::string ModuleProblem(size_t index) {
        RunSteps({{Step::Module, index, "module:" + stored_[index].name}});
        if (!results_.module[index].empty()) return results_.module[index];
        return results_.manager.empty() ? std::string() : "whether its module loads cannot be told: " + results_.manager;
    }

    // Says every problem, in the registry's order: each entry's values or module, the entries
    // of one service, then what refuses to connect. Gives their number.
    int Report() const {
        int problems = 0;
        const auto say = [&problems](const std::string& line) {
            Say(line);
            ++problems;
        };
        for (size_t i = 0; i < stored_.size(); ++i) {
            for (const std::string& line : lines_[i]) say(line);
            if (!results_.module[i].empty()) say("entry " + stored_[i].name + ": " + results_.module[i]);
        }
        for (const std::string& line : duplicates_) say(line);
        if (!results_.manager.empty()) say("the System Manager: " + results_.manager);
        if (!results_.system.empty()) say("system " + GuidString(*registry_.system) + ": " + results_.system);
        for (size_t i = 0; i < stored_.size(); ++i) {
            if (!results_.connect[i].empty()) say("entry " + stored_[i].name + ": " + results_.connect[i]);
        }
        return problems;
    }

private:
    // Runs the steps in checking processes of kStepsPerProcess steps each. A process that ends
    // or hangs within a step has that step's module or service named for it; the steps after it
    // go on in a new process.
    void RunSteps(std::vector<Step> steps) {
        size_t next = 0;
        while (next < steps.size()) {
            if (!results_.manager.empty() || !results_.system.empty()) {
                // Nothing more connects: only the modules' own steps are left to take.
                steps.erase(std::remove_if(steps.begin() + static_cast<std::ptrdiff_t>(next), steps.end(),
                                           [](const Step& s) { return s.kind != Step::Module; }),
                            steps.end());
                if (next >= steps.size()) return;
            }
            const size_t count = std::min(kStepsPerProcess, steps.size() - next);
            const size_t done = RunProcess(steps, next, count);
            // A process that did none of its steps would do none the next time either.
            if (done == 0) return;
            next += done;
        }
    }

    // One checking process over steps[first, first + count): the number of steps it settled.
    size_t RunProcess(const std::vector<Step>& steps, size_t first, size_t count) {
        std::vector<std::string> args{kStepsCommand};
        if (trace_) args.push_back("--trace");
        if (registry_.system) args.insert(args.end(), {"--system", GuidString(*registry_.system)});
        for (size_t i = first; i < first + count; ++i) args.push_back(steps[i].text);

        // What this process wrote goes before whatever the checking process writes.
        std::fflush(stdout);
        ChildProcess child;
        std::string problem;
        if (!child.Start(args, problem)) {
            results_.manager = "no process to check the entries in can be started: " + problem;
            return 0;
        }
        size_t settled = 0;
        std::optional<size_t> begun;
        bool hung = false;
        for (std::string line;;) {
            const ChildProcess::Read read = child.ReadLine(line, kStepPatience);
            if (read == ChildProcess::Read::Ended) break;
            if (read == ChildProcess::Read::TimedOut) {
                hung = true;
                child.Kill();
                break;
            }
            if (line.rfind(kBegin, 0) == 0) {
                begun = first + settled;
            } else if (line.rfind(kDone, 0) == 0) {
                Settle(steps, first + settled, line.substr(std::strlen(kDone)), settled);
            } else {
                // Whatever else the modules write to standard error is theirs to say.
                std::fputs((line + "\n").c_str(), stderr);
            }
        }
        const std::string end = child.Wait();
        const bool inStep = begun && *begun >= first + settled;
        const auto doing = [](const Step& step) { return std::string(step.kind == Step::Module ? "loads" : "connects"); };
        if ((hung || !end.empty()) && inStep) {
            const Step& step = steps[first + settled];
            Blame(step, hung ? "does not answer within " + std::to_string(kStepPatience.count()) + " s (the process was stopped)"
                             : "ends the process that " + doing(step) + " it (" + end + ")");
            return settled + 1;
        }
        if ((hung || !end.empty()) && settled == count) {
            // All done, then an abnormal end (a module's own clean-up at exit): one at a time
            // tells which.
            if (count == 1) {
                Blame(steps[first], hung ? "keeps the process that " + doing(steps[first]) + " it from ending (it was stopped)"
                                         : "ends the process that " + doing(steps[first]) + " it, as that process exits (" + end + ")");
                return 1;
            }
            for (size_t i = first; i < first + count; ++i) RunProcess(steps, i, 1);
            return count;
        }
        if ((hung || !end.empty()) && results_.manager.empty() && results_.system.empty()) {
            results_.manager = "the process that checks the entries " +
                               (hung ? "stopped answering between its steps" : "ended between its steps (" + end + ")");
        }
        return settled;
    }

    // A "done" line: the step's result, or the System Manager's or the system's refusal.
    void Settle(const std::vector<Step>& steps, size_t at, const std::string& rest, size_t& settled) {
        const size_t space = rest.find(' ');
        const std::string name = rest.substr(0, space);
        const std::string problem = space == std::string::npos ? std::string() : rest.substr(space + 1);
        if (name == kManagerStep) {
            results_.manager = problem;
            return;
        }
        if (name == kSystemStep && at < steps.size() && steps[at].kind != Step::System) {
            // Connecting the system again, for a service, failed in this process.
            results_.system = problem;
            return;
        }
        if (at >= steps.size() || steps[at].text != name) return;
        const Step& step = steps[at];
        if (step.kind == Step::Module) results_.module[step.entry] = problem;
        if (step.kind == Step::Connect) results_.connect[step.entry] = problem;
        if (step.kind == Step::System) results_.system = problem;
        ++settled;
    }

    void Blame(const Step& step, const std::string& how) {
        const StoredEntry& entry = stored_[step.entry];
        switch (step.kind) {
            case Step::Module:
                results_.module[step.entry] = "module " + MessageText(entry.Value(kModuleLocation).text) + " " + how;
                break;
            case Step::System: results_.system = "it " + how + "; its services cannot be connected"; break;
            case Step::Connect: {
                const GUID id = *ParseGuidArgument(entry.Value(kServiceObjectID).text);
                const GUID type = *ParseGuidArgument(entry.Value(kServiceObjectTypeID).text);
                const std::string what = IsEqualGUID(type, QOR_SERVICE_TYPE_SYSTEM)       ? "system " + GuidString(id)
                                         : IsEqualGUID(type, QOR_SERVICE_TYPE_DOCSPACE) ? "document space " + GuidString(id)
                                                                                          : std::string("the default scope factory");
                results_.connect[step.entry] = what + " " + how;
                break;
            }
        }
    }

    const Registry& registry_;
    const std::vector<StoredEntry>& stored_;
    const bool trace_;  // the checking processes' trace lines wanted, on standard error
    std::vector<std::vector<std::string>> lines_;  // per stored entry: its name's or values' problems
    std::vector<std::string> duplicates_;
    Results results_;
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

    Checker checker(registry, stored, options.trace);
    std::vector<Checked> checked;
    checker.CheckEntries(checked);
    checker.CheckDuplicates(checked);
    checker.CheckModulesAndServices(checked);
    const int problems = checker.Report();

    const std::string counted = Counted(stored.size(), "subkey", "subkeys") + " of " + registry.title;
    if (problems == 0) {
        Say("check: " + counted + ": no problems");
        return kOk;
    }
    Say("check: " + counted + ": " + Counted(static_cast<size_t>(problems), "problem", "problems"));
    return kFailed;
}

std::string ModuleLoadProblem(const Registry& registry, const StoredEntry& entry, bool trace) {
    const std::vector<StoredEntry> stored{entry};
    return Checker(registry, stored, trace).ModuleProblem(0);
}

}  // namespace qorreg
