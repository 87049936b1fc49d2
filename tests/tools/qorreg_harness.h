// qorreg as a program against both service registries: runs, what the registries hold, and raw
// entries for installations the tool itself would never make. Under Wine the registries are the
// machine's: tests hold the locks of both key paths.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "qor/qor.h"
#include "registry_fixture.h"
#include "run_program.h"

namespace qorregtest {

using qortest::ProgramRun;
using qortest::Text;

inline constexpr char kExampleSystem[] = "07a17521-a626-11d0-b11f-0020af27a837";
inline const std::string kManager = QOR_SYSTEM_MANAGER_REGISTRY_KEY;
inline const std::string kObject = QOR_SYSTEM_OBJECT_REGISTRY_KEY;

// qorreg with these (UTF-8) arguments; its standard output, standard error and exit status.
ProgramRun Qorreg(const std::vector<std::string>& args);
// A program of the build's output folder by file name.
std::string BuiltFile(const char* name);

std::vector<std::string> Lines(const std::string& text);
// The last line of standard output: what publish prints, the new key.
std::string LastLine(const std::string& text);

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

// Publishes with qorreg; the new key, or empty (after a failed expectation) when it did not.
std::string Publish(const std::vector<std::string>& args);

}  // namespace qorregtest
