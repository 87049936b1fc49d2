// What the dynamic loader says, as dlerror() gives it.
#include "qorreg_harness.h"

namespace qorregtest {

std::string MissingFileReason(const std::string& location) { return location + ": cannot open shared object file: No such file or directory"; }

std::string NotALibraryReason(const std::string& path) { return path + ": invalid ELF header"; }

std::string MissingDependencyReason() { return QOR_DEPENDENCY_FILE ": cannot open shared object file: No such file or directory"; }

// Found beside the program, the module is opened by its full path, which the loader names.
std::optional<UnresolvedFixture> UnresolvedModule() {
    return UnresolvedFixture{QOR_UNRESOLVED_FILE, BuiltFile(QOR_UNRESOLVED_FILE) + ": undefined symbol: QorregFixtureNowhere"};
}

}  // namespace qorregtest
