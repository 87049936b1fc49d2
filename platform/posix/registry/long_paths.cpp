/*
 * Lets the database open a store whose path is longer than its own file access can hold.
 * StoreFileAccess registers, once per process, a copy of the system's access that leaves links in
 * names unresolved. DatabaseName then chooses between the plain path and a short name through the
 * folder's descriptor, which resolving would turn back into the long one.
 */
#include "long_paths.h"

#include <fcntl.h>
#include <limits.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace qor::registry {

namespace {

int FullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
    std::string full;
    if (name[0] != '/') {
        char* folder = getcwd(nullptr, 0);
        if (folder == nullptr) return SQLITE_CANTOPEN;
        full = std::string(folder) + "/";
        std::free(folder);
    }
    full += name;
    // One byte goes to the terminator: at size 513 a name of 512 characters fits, and one of 513
    // is refused.
    if (full.size() + 1 > static_cast<size_t>(size)) return SQLITE_CANTOPEN;
    std::memcpy(out, full.c_str(), full.size() + 1);
    return SQLITE_OK;
}

sqlite3_vfs* SystemFileAccess() {
    static sqlite3_vfs* const system = sqlite3_vfs_find("unix");
    return system;
}

}  // namespace

size_t LongestStorePath() { return PATH_MAX - 1 - std::strlen("-wal"); }

const char* StoreFileAccess() {
    static const char* const name = []() -> const char* {
        sqlite3_vfs* system = SystemFileAccess();
        if (system == nullptr) return nullptr;
        // Static, since the database keeps a pointer to a registered access and links it into its
        // list.
        static sqlite3_vfs access = *system;
        access.zName = "qor-store";
        access.pNext = nullptr;
        access.xFullPathname = FullPathname;
        if (sqlite3_vfs_register(&access, 0) != SQLITE_OK) return nullptr;
        return access.zName;
    }();
    return name;
}

std::string DatabaseName(const std::string& path, int folder, const std::string& name) {
    sqlite3_vfs* system = SystemFileAccess();
    if (system == nullptr) return {};
    // The database derives the names of its journal and log from the store's, 8 bytes longer
    // at most, and refuses a name that leaves no room for them.
    const auto fits = [&](const std::string& candidate) {
        return candidate.size() + std::strlen("-journal") < static_cast<size_t>(system->mxPathname);
    };
    if (fits(path)) return path;
    const std::string shortName = "/proc/self/fd/" + std::to_string(folder) + "/" + name;
    struct stat through{}, direct{};
    // stat goes through the descriptor, while fstatat does not follow a link at the name itself,
    // so a store name that is a link, or a missing /proc, yields no name.
    if (!fits(shortName) || stat(shortName.c_str(), &through) != 0 ||
        fstatat(folder, name.c_str(), &direct, AT_SYMLINK_NOFOLLOW) != 0 || through.st_dev != direct.st_dev ||
        through.st_ino != direct.st_ino) {
        return {};
    }
    return shortName;
}

}  // namespace qor::registry
