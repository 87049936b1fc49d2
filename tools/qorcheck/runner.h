// The checker's side: a module's checks run in checking processes it starts, one after another,
// each watched with a time limit. A process that crashes or hangs fails the check it was in,
// naming the call it was making, and a fresh process goes on with the next check.
#pragma once

#include <string>
#include <vector>

#include "listing.h"
#include "session.h"

namespace qorcheck {

struct CheckResult {
    std::string name;
    bool passed = false;
    std::string failure;
};

struct ModuleReport {
    std::string module;  // as given (UTF-8)
    Target target;
    // Set when the module could not be checked at all: it does not load (the loader's reason).
    std::string unloadable;
    bool noEntryPoint = false;  // the export check failed: nothing else could be checked
    std::vector<CheckResult> results;  // in order; checks that do not apply are left out

    size_t Failed() const;
    bool Passed() const { return unloadable.empty() && Failed() == 0; }
    // The first failure as "name: why", or the reason it could not be checked; empty when it passed.
    std::string FirstFailure() const;
};

ModuleReport CheckModule(const std::string& module, const Target& target, int timeoutSeconds);

// The registry of the installed system id, listed by a process of its own (connecting the
// system runs its module). problem is empty when the listing was whole.
std::vector<ListedEntry> ListSystemRegistry(const GUID& id, int timeoutSeconds, std::string& problem);

}  // namespace qorcheck
