// What the system says of its loader's errors: its own message for each error number, as qorreg
// gives it.
#include <windows.h>

#include "qorreg_harness.h"
#include "system_message_win32.h"

namespace qorregtest {

using qorreg::SystemMessage;

std::string MissingFileReason(const std::string&) { return SystemMessage(ERROR_MOD_NOT_FOUND); }

std::string NotALibraryReason(const std::string&) { return SystemMessage(ERROR_BAD_EXE_FORMAT); }

std::string MissingDependencyReason() {
    return SystemMessage(ERROR_MOD_NOT_FOUND) + "; the module's file is there, so a library it needs is not found";
}

// A missing import is no failure to Wine's loader: it puts a stub in its place.
std::optional<UnresolvedFixture> UnresolvedModule() { return std::nullopt; }

}  // namespace qorregtest
