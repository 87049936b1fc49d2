#include "file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "default_store.h"
#include "long_paths.h"
#include "trust.h"

namespace qor::registry {

namespace {

// As many links as the system itself follows in one path.
constexpr int kMaxLinks = 40;
// The files the database keeps beside the store: the write-ahead log and its index, which
// this layer keeps, and a rollback journal, which the database would play back into the store
// if it found one.
constexpr const char* kLogSuffixes[] = {"-wal", "-shm"};
constexpr const char* kCompanionSuffixes[] = {"-wal", "-shm", "-journal"};
constexpr char kDatabaseMagic[] = "SQLite format 3";  // with its NUL: the first 16 bytes
constexpr size_t kHeaderSize = 100;

LONG ErrorFromErrno(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
        case EROFS:
            return ERROR_ACCESS_DENIED;
        case ENOENT:
        case ENOTDIR:
        case ELOOP:
            return ERROR_PATH_NOT_FOUND;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        default:
            return ERROR_REGISTRY_IO_FAILED;
    }
}

std::string WorkingFolder() {
    char* folder = getcwd(nullptr, 0);
    if (folder == nullptr) return {};
    std::string text = folder;
    std::free(folder);
    return text;
}

std::deque<std::string> Names(const std::string& path) {
    std::deque<std::string> names;
    size_t start = 0;
    while (start <= path.size()) {
        size_t stop = path.find('/', start);
        if (stop == std::string::npos) stop = path.size();
        std::string name = path.substr(start, stop - start);
        if (!name.empty() && name != ".") names.push_back(std::move(name));
        start = stop + 1;
    }
    return names;
}

std::string Child(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string Parent(const std::string& folder) {
    const size_t slash = folder.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : folder.substr(0, slash);
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A folder made on the way to a new store, taken away again when the store is not made after all.
struct MadeFolder {
    Descriptor parent;
    std::string name;
};

void RemoveMade(std::vector<MadeFolder>& made) {
    for (auto folder = made.rbegin(); folder != made.rend(); ++folder) {
        unlinkat(folder->parent.Get(), folder->name.c_str(), AT_REMOVEDIR);
    }
    made.clear();
}

// The path followed name by name, each opened as a path relative to the folder before it, so
// that what is judged is what is used. Where a name is missing the walk stops (or, making,
// makes the folder and goes on).
struct Walk {
    Descriptor folder;  // the deepest folder reached
    std::string at;     // its full path
    // The names from the first one missing on: folders, the file's name last. Empty when the
    // file was found.
    std::deque<std::string> missing;
    Descriptor file;    // the file, found; opened as a path, never followed
    std::string name;   // its name
    struct stat info{};
};

LONG ReadLink(int link, const struct stat& info, std::string* target) {
    std::vector<char> buffer(static_cast<size_t>(info.st_size) + 2);
    for (;;) {
        const ssize_t length = readlinkat(link, "", buffer.data(), buffer.size());
        if (length < 0) return ErrorFromErrno(errno);
        if (static_cast<size_t>(length) < buffer.size()) {
            target->assign(buffer.data(), static_cast<size_t>(length));
            return target->empty() ? ERROR_PATH_NOT_FOUND : ERROR_SUCCESS;
        }
        buffer.resize(buffer.size() * 2);  // the link changed since it was looked at
    }
}

// Follows path. Refused links and folders give ERROR_ACCESS_DENIED with *why; a path that can
// lead nowhere (through a file, or through more links than the system follows) gives
// ERROR_PATH_NOT_FOUND. Making, each missing folder is made of folderMode in a folder that may be
// trusted, and noted in made.
LONG Follow(const std::string& path, Walk* walk, std::string* why, std::vector<MadeFolder>* made, mode_t folderMode = 0700) {
    std::deque<std::string> rest = Names(path);
    if (rest.empty()) return ERROR_REGISTRY_IO_FAILED;  // a folder, not a file
    const bool absolute = path[0] == '/';
    Descriptor folder(open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder.Valid()) return ErrorFromErrno(errno);
    std::string at = absolute ? "/" : WorkingFolder();
    if (at.empty()) return ErrorFromErrno(errno);
    int links = 0;
    while (!rest.empty()) {
        const std::string name = rest.front();
        rest.pop_front();
        const bool last = rest.empty();
        if (name == "..") {
            if (last) return ERROR_REGISTRY_IO_FAILED;  // a folder, not a file
            Descriptor up(openat(folder.Get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (!up.Valid()) return ErrorFromErrno(errno);
            folder = std::move(up);
            at = Parent(at);
            continue;
        }
        Descriptor entry(openat(folder.Get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!entry.Valid()) {
            if (errno != ENOENT) return ErrorFromErrno(errno);
            if (last || made == nullptr) {
                rest.push_front(name);
                walk->missing = std::move(rest);
                break;
            }
            struct stat info{};
            if (fstat(folder.Get(), &info) != 0) return ErrorFromErrno(errno);
            *why = UntrustedFolder(info, "the folder " + at + " it would be made in");
            if (!why->empty()) return ERROR_ACCESS_DENIED;
            if (mkdirat(folder.Get(), name.c_str(), folderMode) == 0) {
                // Whatever the umask; in a folder that may be trusted no one else can have put
                // something else under the name since.
                fchmodat(folder.Get(), name.c_str(), folderMode, 0);
                made->push_back({Descriptor(dup(folder.Get())), name});
            } else if (errno != EEXIST) {
                return ErrorFromErrno(errno);
            }
            rest.push_front(name);  // now judged like any folder found
            continue;
        }
        struct stat info{};
        if (fstat(entry.Get(), &info) != 0) return ErrorFromErrno(errno);
        if (S_ISLNK(info.st_mode)) {
            const std::string link = Child(at, name);
            struct stat holder{};
            if (fstat(folder.Get(), &holder) != 0) return ErrorFromErrno(errno);
            *why = UntrustedLink(info, link);
            if (why->empty()) *why = UntrustedFolder(holder, "the folder " + at + " of the symbolic link " + link);
            if (!why->empty()) return ERROR_ACCESS_DENIED;
            if (++links > kMaxLinks) return ERROR_PATH_NOT_FOUND;
            std::string target;
            if (LONG error = ReadLink(entry.Get(), info, &target)) return error;
            std::deque<std::string> names = Names(target);
            if (names.empty() && last) return ERROR_REGISTRY_IO_FAILED;  // a link to a folder
            rest.insert(rest.begin(), names.begin(), names.end());
            if (target[0] == '/') {
                Descriptor root(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (!root.Valid()) return ErrorFromErrno(errno);
                folder = std::move(root);
                at = "/";
            }
            continue;
        }
        if (last) {
            walk->file = std::move(entry);
            walk->name = name;
            walk->info = info;
            break;
        }
        if (!S_ISDIR(info.st_mode)) return ERROR_PATH_NOT_FOUND;
        folder = std::move(entry);
        at = Child(at, name);
    }
    walk->folder = std::move(folder);
    walk->at = std::move(at);
    return ERROR_SUCCESS;
}

std::string FullPath(const Walk& walk) {
    if (walk.missing.empty()) return Child(walk.at, walk.name);
    std::string path = walk.at;
    for (const std::string& name : walk.missing) path = name == ".." ? Parent(path) : Child(path, name);
    return path;
}

std::string Refused(const StoreFile& file, const std::string& why) {
    return "the registry store " + file.named + " is not used: " + why;
}

// The file beside the store with that suffix: absent, or judged. What the database reads beside
// the store must be as trustworthy as the store.
LONG JudgeCompanion(const StoreFile& file, const char* suffix, bool* present, std::string* why) {
    const std::string name = file.name + suffix;
    Descriptor companion(openat(file.folder.Get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    *present = companion.Valid();
    if (!*present) return errno == ENOENT ? ERROR_SUCCESS : ErrorFromErrno(errno);
    struct stat info{};
    if (fstat(companion.Get(), &info) != 0) return ErrorFromErrno(errno);
    const char* what = std::strcmp(suffix, "-journal") == 0 ? "its journal file " : "its log file ";
    const std::string subject = what + Child(Parent(file.path), name);
    if (!S_ISREG(info.st_mode)) {
        *why = subject + " is not a plain file";
        return ERROR_ACCESS_DENIED;
    }
    *why = UntrustedFile(info, subject);
    return why->empty() ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

// The store's own file, found: opened for writing where that is allowed, and its first bytes.
LONG JudgeFile(StoreFile* file, const Walk& walk, std::string* problem) {
    const struct stat& found = walk.info;
    if (!S_ISREG(found.st_mode)) return ERROR_REGISTRY_IO_FAILED;
    if (std::string why = UntrustedFile(found, "it"); !why.empty()) {
        *problem = Refused(*file, why);
        return ERROR_ACCESS_DENIED;
    }
    const int at = file->folder.Get();
    Descriptor fd(openat(at, walk.name.c_str(), O_RDWR | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (!fd.Valid() && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        file->readOnly = true;
        fd = Descriptor(openat(at, walk.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    }
    if (!fd.Valid()) return ErrorFromErrno(errno);
    struct stat info{};
    if (fstat(fd.Get(), &info) != 0 || !SameFile(info, found)) return ERROR_REGISTRY_IO_FAILED;
    if ((info.st_mode & 0222) == 0) file->readOnly = file->neverWritten = true;
    file->owner = info.st_uid;
    file->mode = info.st_mode & 0777;

    unsigned char header[kHeaderSize] = {};
    const ssize_t length = pread(fd.Get(), header, sizeof header, 0);
    if (length < 0) return ErrorFromErrno(errno);
    file->empty = length == 0;
    if (file->empty) return ERROR_SUCCESS;
    if (static_cast<size_t>(length) < sizeof header || std::memcmp(header, kDatabaseMagic, sizeof kDatabaseMagic) != 0) {
        return ERROR_BADDB;
    }
    // The versions a database of its format may be written and read with: 2 for one kept with
    // a write-ahead log.
    file->logged = header[18] == 2 || header[19] == 2;
    return ERROR_SUCCESS;
}

// Whether a write may make the missing store, and what it gets if not.
void JudgeMaking(StoreFile* file, const Walk& walk, std::string* problem) {
    struct stat info{};
    if (fstat(walk.folder.Get(), &info) != 0) {
        file->makeError = ErrorFromErrno(errno);
        return;
    }
    if (std::string why = UntrustedFolder(info, "the folder " + walk.at + " it would be made in"); !why.empty()) {
        *problem = "the registry store " + file->named + " is not made: " + why;
        file->makeError = ERROR_ACCESS_DENIED;
        return;
    }
    if (faccessat(walk.folder.Get(), ".", W_OK | X_OK, AT_EACCESS) != 0) file->makeError = ErrorFromErrno(errno);
}

// Writes bytes to fd whole.
bool WriteAll(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return fsync(fd) == 0;
}

// Puts a file holding bytes under name in folder, whole or not at all, never over anything
// there: written unnamed (or under a name of its own) first, then linked in. EEXIST in errno
// when something has the name already.
bool PublishFile(int folder, const std::string& name, std::string_view bytes, mode_t mode) {
    Descriptor unnamed(openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
    if (unnamed.Valid()) {
        if (fchmod(unnamed.Get(), mode) != 0 || !WriteAll(unnamed.Get(), bytes)) return false;
        const std::string self = "/proc/self/fd/" + std::to_string(unnamed.Get());
        if (linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
        if (errno == EEXIST) return false;
    }
    // No unnamed files here (or no way to link one): a file of a name no one else knows.
    std::string partial;
    Descriptor named;
    for (int attempt = 0; attempt < 100 && !named.Valid(); ++attempt) {
        uint64_t random = 0;
        if (getrandom(&random, sizeof random, 0) != sizeof random) return false;
        partial = "." + name + "." + std::to_string(random);
        named = Descriptor(openat(folder, partial.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!named.Valid() && errno != EEXIST) return false;
    }
    if (!named.Valid()) return false;
    bool linked = fchmod(named.Get(), mode) == 0 && WriteAll(named.Get(), bytes) &&
                  linkat(folder, partial.c_str(), folder, name.c_str(), 0) == 0;
    const int error = errno;
    unlinkat(folder, partial.c_str(), 0);
    errno = error;
    return linked;
}

}  // namespace

LONG FindStore(StoreFile* file, std::string* problem) {
    problem->clear();
    *file = StoreFile{};
    const StoreLocation chosen = ChosenStore();
    file->named = chosen.path;
    file->machine = chosen.machine;
    file->folderMode = chosen.folderMode;
    file->fileMode = chosen.fileMode;
    if (file->named.empty()) return ERROR_PATH_NOT_FOUND;

    Walk walk;
    std::string why;
    const LONG error = Follow(file->named, &walk, &why, nullptr);
    if (!why.empty()) {
        *problem = Refused(*file, why);
        return ERROR_ACCESS_DENIED;
    }
    if (error == ERROR_PATH_NOT_FOUND) {
        // Nothing can be there: an empty registry, which no write can make.
        file->makeError = error;
        return ERROR_SUCCESS;
    }
    if (error != ERROR_SUCCESS) return error;
    file->path = FullPath(walk);
    file->name = walk.missing.empty() ? walk.name : walk.missing.back();
    const bool tooLong = file->path.size() > LongestStorePath();
    const std::string tooLongText = "the registry store " + file->named + " cannot be used: its full path is " +
                                    std::to_string(file->path.size()) + " bytes long, more than the system allows (" +
                                    std::to_string(LongestStorePath()) + ")";

    // The store's folder is judged wherever it exists, the file there or not.
    if (walk.missing.size() <= 1) {
        struct stat info{};
        if (fstat(walk.folder.Get(), &info) != 0) return ErrorFromErrno(errno);
        if (std::string folderWhy = UntrustedFolder(info, "its folder " + walk.at); !folderWhy.empty()) {
            *problem = Refused(*file, folderWhy);
            return ERROR_ACCESS_DENIED;
        }
    }
    if (!walk.missing.empty()) {
        JudgeMaking(file, walk, problem);
        if (file->makeError == ERROR_SUCCESS && tooLong) {
            *problem = tooLongText;
            file->makeError = ERROR_FILENAME_EXCED_RANGE;
        }
        file->folder = std::move(walk.folder);
        return ERROR_SUCCESS;
    }

    file->exists = true;
    file->folder = std::move(walk.folder);
    if (LONG judged = JudgeFile(file, walk, problem)) return judged;
    if (tooLong) {
        *problem = tooLongText;
        return ERROR_FILENAME_EXCED_RANGE;
    }
    for (const char* suffix : kCompanionSuffixes) {
        bool present = false;
        if (LONG judged = JudgeCompanion(*file, suffix, &present, &why)) {
            if (!why.empty()) *problem = Refused(*file, why);
            return judged;
        }
        const bool isLog = std::strcmp(suffix, "-journal") != 0;
        if (!present && isLog) file->missingLogs.push_back(suffix);
    }
    return ERROR_SUCCESS;
}

LONG MakeStore(const StoreFile& found, std::string_view image, std::string* problem) {
    problem->clear();
    std::vector<MadeFolder> made;
    Walk walk;
    std::string why;
    LONG error = Follow(found.named, &walk, &why, &made, found.folderMode);
    if (!why.empty()) *problem = "the registry store " + found.named + " is not made: " + why;
    if (error == ERROR_SUCCESS && walk.missing.empty()) return ERROR_SUCCESS;  // made meanwhile
    if (error == ERROR_SUCCESS && walk.missing.size() != 1) error = ERROR_PATH_NOT_FOUND;
    if (error != ERROR_SUCCESS) {
        RemoveMade(made);
        return error;
    }
    const int folder = walk.folder.Get();
    const std::string name = walk.missing.front();
    struct stat info{};
    if (fstat(folder, &info) != 0) return ErrorFromErrno(errno);
    if (std::string folderWhy = UntrustedFolder(info, "its folder " + walk.at); !folderWhy.empty()) {
        *problem = "the registry store " + found.named + " is not made: " + folderWhy;
        RemoveMade(made);
        return ERROR_ACCESS_DENIED;
    }

    // Makers of one store exclude one another while they make it, so that one never takes the
    // log files of another's new store for leftovers.
    Descriptor lock(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (lock.Valid()) {
        while (flock(lock.Get(), LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    struct stat there{};
    if (fstatat(folder, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) return ERROR_SUCCESS;  // made meanwhile

    StoreFile judged;
    judged.named = found.named;
    judged.path = found.path;
    judged.name = name;
    judged.folder = Descriptor(dup(folder));
    std::vector<std::string> createdLogs;
    auto fail = [&](LONG failure) {
        for (const std::string& log : createdLogs) unlinkat(folder, log.c_str(), 0);
        RemoveMade(made);
        return failure;
    };
    // With no store, files beside its name are what a store of that name left: its log would be
    // played into the new one. Only those that may be trusted are taken away.
    for (const char* suffix : kCompanionSuffixes) {
        bool present = false;
        if (LONG failure = JudgeCompanion(judged, suffix, &present, &why)) {
            if (!why.empty()) *problem = "the registry store " + found.named + " is not made: " + why;
            return fail(failure);
        }
        if (present && unlinkat(folder, (name + suffix).c_str(), 0) != 0) return fail(ErrorFromErrno(errno));
    }
    for (const char* suffix : kLogSuffixes) {
        const std::string log = name + suffix;
        Descriptor madeLog(openat(folder, log.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, found.fileMode));
        if (!madeLog.Valid()) return fail(ErrorFromErrno(errno));
        createdLogs.push_back(log);
        if (fchmod(madeLog.Get(), found.fileMode) != 0) return fail(ErrorFromErrno(errno));
    }
    if (!PublishFile(folder, name, image, found.fileMode)) {
        if (errno == EEXIST) return fail(ERROR_SUCCESS);  // another maker's, outside this layer
        return fail(ErrorFromErrno(errno));
    }
    if (lock.Valid()) fsync(lock.Get());
    return ERROR_SUCCESS;
}

LONG MakeLogFiles(StoreFile* file, std::string* problem) {
    for (const std::string& suffix : file->missingLogs) {
        const std::string log = file->name + suffix;
        Descriptor made(openat(file->folder.Get(), log.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                               file->mode));
        if (made.Valid()) {
            fchmod(made.Get(), file->mode);  // whatever the umask
            continue;
        }
        if (errno != EEXIST) return ErrorFromErrno(errno);
        // Made meanwhile: by another writer, or by someone else where others may make files.
        bool present = false;
        std::string why;
        if (LONG judged = JudgeCompanion(*file, suffix.c_str(), &present, &why)) {
            if (!why.empty()) *problem = Refused(*file, why);
            return judged;
        }
    }
    file->missingLogs.clear();
    return ERROR_SUCCESS;
}

void MatchCompanionModes(const std::string& path) {
    struct stat store{};
    if (stat(path.c_str(), &store) != 0) return;
    for (const char* suffix : kLogSuffixes) {
        // By name, not through a descriptor: closing one would drop the database's own locks
        // on the file.
        const std::string companion = path + suffix;
        struct stat info{};
        if (lstat(companion.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) continue;
        if ((info.st_mode & 0777) != (store.st_mode & 0777)) chmod(companion.c_str(), store.st_mode & 0777);
    }
}

}  // namespace qor::registry
