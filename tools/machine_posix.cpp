// Natively the registry is a store file: the one QOR_REGISTRY (or --registry) names, or else the
// machine's, read by every user and written by the superuser.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "machine.h"
#include "messages.h"

namespace qorreg {

namespace {

// Where the platform layer keeps the machine's store; the build sets both from one setting.
constexpr char kMachineStore[] = QOR_MACHINE_REGISTRY;

// Null when the variable is unset or empty, so QOR_REGISTRY= means the machine's store. The
// pointer leads into the environment and may not be kept across a setenv.
const char* ChosenStore() {
    const char* named = std::getenv("QOR_REGISTRY");
    return named != nullptr && named[0] != '\0' ? named : nullptr;
}

// Affects only the wording of StoreDescription; the choice itself lives in the environment, where
// an option and a variable look alike.
bool chosenByOption = false;

}  // namespace

int UseStoreFile(const std::string& command, const std::string& file) {
    if (file.empty()) return BadCommandLine(command, "--registry needs the store file's name");
    std::error_code error;
    // Tied to the working directory of this moment, so a later change of directory cannot move the
    // store: from /home/u, "a/../my.reg" becomes "/home/u/my.reg".
    const std::filesystem::path absolute = std::filesystem::absolute(file, error).lexically_normal();
    if (error) return BadCommandLine(command, "--registry " + file + ": " + error.message());
    // The 1 lets the option replace a QOR_REGISTRY set before the run; from here on ChosenStore
    // gives this file.
    if (setenv("QOR_REGISTRY", absolute.c_str(), 1) != 0) return BadCommandLine(command, "--registry: no room for the setting");
    chosenByOption = true;
    return kOk;
}

std::string StoreFile() {
    const char* chosen = ChosenStore();
    return chosen != nullptr ? chosen : kMachineStore;
}

std::string StoreDescription() {
    if (const char* chosen = ChosenStore()) {
        return std::string(chosen) + "\n" + "a registry store of one's own, chosen with " +
               (chosenByOption ? "--registry" : "QOR_REGISTRY") + " (not the machine's, " + kMachineStore + ")\n";
    }
    return std::string(kMachineStore) + "\n" +
           "the machine's registry: read by every user, written by root (no QOR_REGISTRY, no --registry)\n";
}

const char* StoreHelp() {
    // QOR_MACHINE_REGISTRY has to be a string literal, as it is joined to its neighbours at
    // compile time.
    return "The registry: the machine's store, read by every user and written by root,\n"
           "  " QOR_MACHINE_REGISTRY "\n"
           "or a store of one's own, given with --registry FILE (on any command, before it or after) or\n"
           "with the environment variable QOR_REGISTRY=FILE. qorreg where prints the store in use.\n";
}

std::string WriteRefusedHint() {
    // The effective user counts, so a run through sudo gets no hint; nor does a chosen store,
    // where being root is not the rule.
    if (ChosenStore() != nullptr || geteuid() == 0) return {};
    return std::string("the machine's registry (") + kMachineStore +
           ") is written by root only: run this as root, or use a registry of your own with --registry FILE or "
           "QOR_REGISTRY=FILE";
}

// The order decides: sync lets a later folder win, so a file in the administrator's folder
// replaces the packages' file of the same name.
std::vector<std::string> DropInFolders() { return {QOR_DROP_IN_PACKAGES, QOR_DROP_IN_ADMINISTRATOR}; }

}  // namespace qorreg
