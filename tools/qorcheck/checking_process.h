// This program as the process that runs a module's calls, or lists an installed system's
// registry; started by the checker with the hidden arguments of report_line.h.
#pragma once

#include <string>
#include <vector>

namespace qorcheck {

// The arguments after the hidden one: --type GUID --id GUID [--profile TEXT] --from N MODULE.
int RunCheckingProcess(const std::vector<std::string>& args);
// The argument after the hidden one: the installed system's identifier.
int RunListingProcess(const std::vector<std::string>& args);

}  // namespace qorcheck
