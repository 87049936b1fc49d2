/*
 * Keeps the table of checks and picks the ones for a kind of module. A place in the picked list is
 * also the number a checking process is told to start from, so table order matters, and export
 * must stay first as the entry without a run function.
 */
#include "checks.h"

namespace qorcheck {

namespace {

bool Any(Kind) { return true; }
bool System(Kind kind) { return kind == Kind::System; }
bool ScopeFactory(Kind kind) { return kind == Kind::ScopeFactory; }

constexpr CheckDefinition kChecks[] = {
    {"export", Any, nullptr},
    {"entry-null-result", Any, CheckEntryNullResult},
    {"entry-unknown-interface", Any, CheckEntryUnknownInterface},
    {"entry-call", Any, CheckEntryCall},
    {"identity", Any, CheckIdentity},
    {"query-null-result", Any, CheckQueryNullResult},
    {"refcount", Any, CheckReferenceCounts},
    {"owner-references", Any, CheckOwnerReferences},
    {"allocator", Any, CheckAllocator},
    {"properties", Any, CheckProperties},
    {"system-docspaces", System, CheckSystemDocSpaces},
    {"system-result-codes", System, CheckSystemResultCodes},
    {"system-registry", System, CheckSystemRegistry},
    {"scopefactory-operations", ScopeFactory, CheckScopeFactoryOperations},
};

}  // namespace

std::vector<const CheckDefinition*> ChecksFor(Kind kind) {
    std::vector<const CheckDefinition*> checks;
    // The pointers lead into the static table and stay valid. A scope factory gets the ten common
    // checks and then scopefactory-operations, at index 10 in its list though 13 in the table.
    for (const CheckDefinition& check : kChecks) {
        if (check.appliesTo(kind)) checks.push_back(&check);
    }
    return checks;
}

}  // namespace qorcheck
