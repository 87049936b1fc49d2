// What qorcheck needs of the operating system beyond the platform boundary: starting itself as
// the process that runs a module's calls, reading what that process reports, ending it, telling
// how it ended; inside that process, a reporting channel of its own and crashes that end it at
// once; and the loader's own words for a module that does not load.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qor/qor.h"

namespace qorcheck {

// How a process ended, in words a report can carry.
struct ProcessEnd {
    bool exitedNormally = false;  // exited with status 0
    std::string description;      // "exited with status 3", "was killed by signal 11 (Segmentation fault)"
};

// A process started from this program, its standard output a pipe to this one.
class ChildProcess {
public:
    virtual ~ChildProcess() = default;
    // Starts this program with the arguments (UTF-8); null, and why in error, when it cannot.
    static std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& args, std::string& error);
    // Reads what the process wrote: the byte count, 0 at its end. Blocks until there is some.
    virtual long Read(char* buffer, size_t size) = 0;
    // Ends the process at once.
    virtual void Kill() = 0;
    // Waits until the process has ended.
    virtual ProcessEnd Wait() = 0;
};

// In the checking process, before anything of the module runs: what the process writes to
// standard output goes to standard error from now on, reports go through WriteReport alone, and
// a crash ends the process at once (no dialog, no debugger) with the crash's own status.
void BecomeCheckingProcess();
// One report line, written whole in one write.
void WriteReport(std::string_view line);

// Right after a load of the library failed: the loader's own reason.
std::string LoaderReason();
// For a loaded library that has no export QOR_GetServiceObject: why, in the loader's words, and
// what it exports instead where that is known (a decorated name).
std::string MissingExportReason(HMODULE library);

// What the platform says about its registry store beyond a call's result: natively why the store
// could not be used (empty when nothing more is to be said); on Windows always empty.
std::string RegistryStoreProblem();

}  // namespace qorcheck
