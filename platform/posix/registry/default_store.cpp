/*
 * Picks the store's path and modes from the environment on each call, without opening or creating
 * the file. A non-empty QOR_REGISTRY wins at once; otherwise the built-in path is returned, after
 * a look for files at the former places. What that look finds goes to standard error and does not
 * alter the result.
 */
#include "default_store.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

#ifndef QOR_MACHINE_REGISTRY
#error "QOR_MACHINE_REGISTRY names the machine's store file (set by the build)"
#endif

namespace qor::registry {

namespace {

// HOME counts only when absolute; otherwise the password entry of the effective user decides, and
// an empty result means no home was found.
std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return {};
    return found->pw_dir != nullptr ? found->pw_dir : "";
}

// Where the store used to be when none was chosen: the user's own, below the XDG state folder
// (a relative one does not count) or below the home folder.
std::vector<std::string> FormerDefaults() {
    std::vector<std::string> places;
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/')
        places.push_back(std::string(state) + "/qor/registry.db");
    if (const std::string home = HomeFolder(); !home.empty()) {
        const std::string below = home + "/.local/state/qor/registry.db";
        // With XDG_STATE_HOME=/home/u/.local/state and HOME=/home/u both places are the same file,
        // listed once.
        if (places.empty() || places[0] != below) places.push_back(below);
    }
    return places;
}

std::atomic<bool> told{false};

void TellOfFormerStores(const std::string& machine) {
    // The exchange lets one thread through even when several arrive together; the flag is set
    // before the search, so finding nothing also ends later searches.
    if (told.exchange(true)) return;
    for (const std::string& former : FormerDefaults()) {
        struct stat info{};
        if (stat(former.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || former == machine) continue;
        // One write, so that the lines of several processes do not mix.
        const std::string text =
            "qor: the registry is the machine's, " + machine + "; a registry of your own from before is still at " + former +
            " and is no longer used.\n"
            "qor: carry its entries over with: qorreg --registry " + former + " export FILE (and export --system ID FILE for "
            "each system's own registry), then as root: qorreg import FILE; or keep using it with --registry " + former +
            " or QOR_REGISTRY=" + former + "\n";
        std::fwrite(text.data(), 1, text.size(), stderr);
    }
}

}  // namespace

StoreLocation ChosenStore() {
    // The named path is passed on as written, relative or not.
    if (const char* named = std::getenv("QOR_REGISTRY"); named != nullptr && named[0] != '\0') return {named, false, 0700, 0600};
    TellOfFormerStores(QOR_MACHINE_REGISTRY);
    return {QOR_MACHINE_REGISTRY, true, 0755, 0644};
}

}  // namespace qor::registry
