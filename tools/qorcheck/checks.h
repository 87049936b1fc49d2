// The checks, in the order they run and are reported. Each runs on a fresh allocator and owner,
// in the checking process; export is the checking process's own first step.
#pragma once

#include <vector>

#include "session.h"

namespace qorcheck {

struct CheckDefinition {
    const char* name;
    bool (*appliesTo)(Kind kind);
    Verdict (*run)(Session& session);  // null for export, which the checking process makes itself
};

// Those that apply to a module of this kind, in order.
std::vector<const CheckDefinition*> ChecksFor(Kind kind);

// The checks, by the part of the rules they keep.
Verdict CheckEntryNullResult(Session& session);
Verdict CheckEntryUnknownInterface(Session& session);
Verdict CheckEntryCall(Session& session);
Verdict CheckIdentity(Session& session);
Verdict CheckQueryNullResult(Session& session);
Verdict CheckReferenceCounts(Session& session);
Verdict CheckOwnerReferences(Session& session);
Verdict CheckAllocator(Session& session);
Verdict CheckProperties(Session& session);
Verdict CheckSystemDocSpaces(Session& session);
Verdict CheckSystemResultCodes(Session& session);
Verdict CheckSystemRegistry(Session& session);
Verdict CheckScopeFactoryOperations(Session& session);

// What the object does in the course of a client's use, all of it given back at the end: made,
// counted up and down, asked for every interface, and (for what it offers) read as the contracts
// let a client read it. The owner and the allocator are then looked at.
void Exercise(Session& session, Environment& env);

}  // namespace qorcheck
