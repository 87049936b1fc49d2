#include "file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "default_store.h"

namespace qor::registry {

namespace {

LONG ErrorFromErrno(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
        case EROFS:
            return ERROR_ACCESS_DENIED;
        case ENOENT:
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        default:
            return ERROR_REGISTRY_IO_FAILED;
    }
}

// Creates each missing folder on the way to the file, of the store's folder mode.
void MakeFolders(const std::string& path, mode_t mode) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        struct stat info{};
        if (stat(folder.c_str(), &info) == 0 || errno != ENOENT) continue;
        if (mkdir(folder.c_str(), mode) == 0) chmod(folder.c_str(), mode);
    }
}

}  // namespace

LONG PrepareStoreFile(StoreFile* file) {
    const StoreLocation chosen = ChosenStore();
    file->path = chosen.path;
    file->readOnly = file->neverWritten = false;
    if (file->path.empty()) return ERROR_PATH_NOT_FOUND;
    MakeFolders(file->path, chosen.folderMode);

    int fd = open(file->path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, chosen.fileMode);
    if (fd >= 0) {
        fchmod(fd, chosen.fileMode);  // whatever the umask
        close(fd);
        return ERROR_SUCCESS;
    }
    if (errno != EEXIST) return ErrorFromErrno(errno);

    fd = open(file->path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        file->readOnly = true;
        fd = open(file->path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0) return ErrorFromErrno(errno);
    struct stat info{};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return ERROR_REGISTRY_IO_FAILED;
    }
    if ((info.st_mode & 0222) == 0) file->readOnly = file->neverWritten = true;
    if (info.st_uid == geteuid() && (info.st_mode & 0022) != 0) fchmod(fd, info.st_mode & 07755);
    close(fd);
    return ERROR_SUCCESS;
}

void MatchCompanionModes(const std::string& path) {
    struct stat store{};
    if (stat(path.c_str(), &store) != 0) return;
    for (const char* suffix : {"-wal", "-shm"}) {
        // By name, not through a descriptor: closing one would drop the database's own locks
        // on the file.
        const std::string companion = path + suffix;
        struct stat info{};
        if (lstat(companion.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) continue;
        if ((info.st_mode & 0777) != (store.st_mode & 0777)) chmod(companion.c_str(), store.st_mode & 0777);
    }
}

}  // namespace qor::registry
