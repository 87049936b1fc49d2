// qorreg as a program against both service registries: runs, what the registries hold, and raw
// entries for installations the tool itself would never make. Under Wine the registries are the
// machine's: tests hold the locks of both key paths.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "qor/qor.h"
#include "registry_fixture.h"
#include "run_program.h"

namespace qorregtest {

using qortest::ProgramRun;
using qortest::Text;

inline constexpr char kExampleSystem[] = "07a17521-a626-11d0-b11f-0020af27a837";
// The service types and the module type, as the system writes them.
inline constexpr char kSystemType[] = "236b6b10-a096-11d0-88fe-00a024e8a766";
inline constexpr char kDocSpaceType[] = "236b6b11-a096-11d0-88fe-00a024e8a766";
inline constexpr char kScopeFactoryType[] = "236b6b14-a096-11d0-88fe-00a024e8a766";
inline constexpr char kLibraryType[] = "07a17523-a626-11d0-b11f-0020af27a837";
inline const std::string kManager = QOR_SYSTEM_MANAGER_REGISTRY_KEY;
inline const std::string kObject = QOR_SYSTEM_OBJECT_REGISTRY_KEY;

// qorreg with these (UTF-8) arguments; its standard output, standard error and exit status.
ProgramRun Qorreg(const std::vector<std::string>& args);
// A program of the build's output folder by file name.
std::string BuiltFile(const char* name);

std::vector<std::string> Lines(const std::string& text);

// Both registries without their key paths, and no import's record.
void ClearRegistries();

// Everything of both registries a tool could change: the key paths, every subkey, and the type
// and bytes of each of an entry's six values.
using Snapshot = std::map<std::string, std::string>;
Snapshot TakeSnapshot();

// A subkey of a registry with exactly these values (name, UTF-16 text stored with its terminator).
void PutEntry(const std::string& registry, const std::string& name, const std::vector<std::pair<const char*, Text>>& values);
// The six values the system writes for an entry of a service, in a module.
std::vector<std::pair<const char*, Text>> EntryValues(const std::string& id, const std::string& type, const std::string& module,
                                                      const Text* profile = nullptr);

// ASCII as the platform's UTF-16 text.
Text Ascii(const std::string& text);

// A registry file in the newer format (UTF-8) of n systems: keys SystemKey(0) on, identifiers
// of their own, modules m0.so on.
std::string SystemKey(int i);
std::string SystemsFile(int n);
// How many of the n entries of SystemsFile(n) the System Manager's registry holds.
size_t SystemsPresent(int n);

// Publishes with qorreg; the new key, all it printed, or empty (after a failed expectation) when
// it did not publish or printed more.
std::string Publish(const std::vector<std::string>& args);

// What the platform's loader says when a module does not load, as check and publish give it
// after "does not load: ", for a module location that names no file; for a file that is no
// library (a text file, as WriteNotALibrary writes it); for QOR_DEPENDENT_FILE, whose library is
// where no loader looks.
std::string MissingFileReason(const std::string& location);
std::string NotALibraryReason(const std::string& path);
std::string MissingDependencyReason();
// Where the loader refuses a module that needs a symbol no library defines: such a module (its
// location) and the reason. None where the loader stubs what is missing.
struct UnresolvedFixture {
    std::string module;
    std::string reason;
};
std::optional<UnresolvedFixture> UnresolvedModule();

// A text file named like a library beside the programs (BuiltFile(kNotALibrary)), made afresh.
inline constexpr char kNotALibrary[] = "qorreg-not-a-library" QOR_MODULE_SUFFIX;
void WriteNotALibrary();

}  // namespace qorregtest
