/*
 * Names qorreg's own files beside the registry store and opens them, handing back a descriptor
 * only once the opened file has passed each check of kind, owner, mode and link count.
 */
#include "store_place_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "machine.h"

namespace qorreg {

std::string StoreFilePath() { return StoreFile(); }

std::string BesideStore(const char* suffix) {
    const std::string store = StoreFilePath();
    return store.empty() ? store : store + suffix;
}

Descriptor OpenOwnFile(const std::string& path, int flags, std::string& problem, int& errno_out) {
    Descriptor fd(open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
    if (!fd) {
        errno_out = errno;
        problem = errno_out == ELOOP ? "it is a symbolic link, which qorreg does not follow" : std::strerror(errno_out);
        return fd;
    }
    // The checks ask the descriptor, not the path, so a file renamed into place after the open
    // cannot answer for the one in hand.
    struct stat info {};
    errno_out = 0;
    if (fstat(fd.Get(), &info) != 0) {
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
    // A refusal by rule has no system error, so EPERM stands for it; a failed fstat keeps its own.
    if (errno_out == 0) errno_out = EPERM;
    return Descriptor();
}

}  // namespace qorreg
