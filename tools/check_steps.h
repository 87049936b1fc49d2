// check's work on other people's modules, done in processes of its own: loading each entry's
// module and connecting each service the registry lists. A module that crashes or hangs ends
// that process, not check; and each process binds fewer modules than the System Manager's table
// holds (20, for the life of a process), so that no healthy system is refused for want of room.
//
// The checking process is qorreg itself, run as "qorreg check-steps [--trace] [--system ID] STEP...":
// STEP is "module:KEY" (load the entry's module and look for its export), "system" (connect the
// system whose own registry is checked) or "connect:KEY" (connect the entry's service). For each
// it writes to standard error the line kBegin + STEP before it starts and kDone + STEP + " " +
// what is wrong (nothing when all is well) when it is done.
#pragma once

#include <string>

#include "options.h"
#include "registry_read.h"

namespace qorreg {

inline constexpr char kStepsCommand[] = "check-steps";
inline constexpr char kBegin[] = "qorreg check-steps: begin ";
inline constexpr char kDone[] = "qorreg check-steps: done ";
// The System Manager itself could not be connected: "qorreg check-steps: done manager <why>".
inline constexpr char kManagerStep[] = "manager";
inline constexpr char kSystemStep[] = "system";

// Entries one checking process works on at most: fewer than a module table holds.
inline constexpr size_t kStepsPerProcess = 16;

// The hidden command itself.
int CheckSteps(const Options& options);

// Whether the entry's module loads now, asked of a checking process as check asks it: empty when
// it does, else what is wrong, as check says it ("module M does not load: <the loader's reason>").
// trace: the checking process's trace lines wanted, on standard error.
std::string ModuleLoadProblem(const Registry& registry, const StoredEntry& entry, bool trace);

}  // namespace qorreg
