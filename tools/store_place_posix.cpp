#include "store_place_posix.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace qorreg {

namespace {

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return {};
    return found->pw_dir != nullptr ? found->pw_dir : "";
}

}  // namespace

std::string StoreFilePath() {
    if (const char* named = std::getenv("QOR_REGISTRY"); named != nullptr && named[0] != '\0') return named;
    // The XDG rules ignore a relative state folder.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
        return std::string(state) + "/qor/registry.db";
    }
    const std::string home = HomeFolder();
    return home.empty() ? std::string() : home + "/.local/state/qor/registry.db";
}

std::string BesideStore(const char* suffix) {
    const std::string store = StoreFilePath();
    return store.empty() ? store : store + suffix;
}

int OpenOwnFile(const std::string& path, int flags, std::string& problem, int& errno_out) {
    const int fd = open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
        errno_out = errno;
        problem = errno_out == ELOOP ? "it is a symbolic link, which qorreg does not follow" : std::strerror(errno_out);
        return -1;
    }
    struct stat info {};
    errno_out = 0;
    if (fstat(fd, &info) != 0) {
        errno_out = errno;
        problem = std::strerror(errno_out);
    } else if (!S_ISREG(info.st_mode)) {
        problem = "it is not a regular file";
    } else if (info.st_uid != geteuid()) {
        problem = "it belongs to user " + std::to_string(info.st_uid) + ", not to this user (" + std::to_string(geteuid()) + ")";
    } else if ((info.st_mode & 022) != 0) {
        problem = "users other than its owner may write it";
    } else if (info.st_nlink != 1) {
        problem = "it has other names (hard links)";
    } else {
        return fd;
    }
    if (errno_out == 0) errno_out = EPERM;
    close(fd);
    return -1;
}

}  // namespace qorreg
