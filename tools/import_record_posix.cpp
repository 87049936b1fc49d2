#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "import_record.h"
#include "store_place_posix.h"

namespace qorreg {

namespace {

constexpr char kSuffix[] = ".qorreg-import";
// A record names at most the entries of one file of the size import takes; the room kept after
// it is zeros, never read.
constexpr size_t kLongestRecord = 64u << 20;

bool WriteAll(int fd, std::string_view bytes, std::string& problem) {
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            problem = n < 0 ? std::strerror(errno) : "the file system took no more";
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Room for the undo: blocks of the store's file system taken by the record file, beyond the
// record, so that they are there to be given back when the disk is full.
bool KeepRoom(int fd, off_t from, uint64_t room, std::string& problem) {
    if (room == 0) return true;
    const int error = posix_fallocate(fd, from, static_cast<off_t>(room));
    if (error == 0) return true;
    if (error != EOPNOTSUPP && error != EINVAL) {
        problem = std::strerror(error);
        return false;
    }
    // A file system without allocation in advance: written zeros take the same blocks.
    const std::vector<char> zeros(64 * 1024, '\0');
    if (lseek(fd, from, SEEK_SET) < 0) {
        problem = std::strerror(errno);
        return false;
    }
    for (uint64_t left = room; left > 0;) {
        const size_t chunk = left < zeros.size() ? static_cast<size_t>(left) : zeros.size();
        if (!WriteAll(fd, std::string_view(zeros.data(), chunk), problem)) return false;
        left -= chunk;
    }
    return true;
}

}  // namespace

std::string RecordPlace() { return BesideStore(kSuffix); }

RecordFound FindRecord(ImportRecord& out, std::string& problem) {
    const std::string path = RecordPlace();
    if (path.empty()) return RecordFound::None;
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        // A name the system cannot take holds no record either.
        if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG) return RecordFound::None;
        problem = std::strerror(errno);
        return RecordFound::Unusable;
    }
    int error = 0;
    const Descriptor fd = OpenOwnFile(path, O_RDONLY, problem, error);
    if (!fd) return RecordFound::Unusable;
    std::string text;
    char buffer[65536];
    size_t bytes = 0;
    for (;;) {
        const ssize_t n = read(fd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            problem = std::strerror(errno);
            return RecordFound::Unusable;
        }
        // The record ends at its closing line, or where the room kept after it begins.
        const size_t nul = std::string_view(buffer, static_cast<size_t>(n)).find('\0');
        text.append(buffer, nul == std::string_view::npos ? static_cast<size_t>(n) : nul);
        if (n == 0 || nul != std::string_view::npos || text.size() > kLongestRecord) break;
        if (ParseRecord(text, out, bytes)) break;
    }
    return ParseRecord(text, out, bytes) ? RecordFound::Whole : RecordFound::Partial;
}

bool WriteRecord(const ImportRecord& record, uint64_t room, std::string& problem) {
    const std::string path = RecordPlace();
    if (path.empty()) {
        problem = "there is no registry store file to keep it beside";
        return false;
    }
    // A new file only: whatever is in the way is another import's, or no record at all.
    Descriptor fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
    if (!fd) {
        problem = path + ": " + std::strerror(errno);
        return false;
    }
    const std::string text = FormatRecord(record);
    std::string why;
    const bool written = WriteAll(fd.Get(), text, why) && KeepRoom(fd.Get(), static_cast<off_t>(text.size()), room, why) &&
                         (fsync(fd.Get()) == 0 || (why = std::strerror(errno), false));
    fd.Reset();
    if (written) return true;
    unlink(path.c_str());
    problem = path + ": " + why;
    return false;
}

void ReleaseRoom() {
    const std::string path = RecordPlace();
    std::string problem;
    int error = 0;
    const Descriptor fd = OpenOwnFile(path, O_RDWR, problem, error);
    if (!fd) return;
    std::string text;
    char buffer[65536];
    ImportRecord ignored;
    size_t bytes = 0;
    for (ssize_t n; text.size() <= kLongestRecord && (n = read(fd.Get(), buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<size_t>(n));
        if (!ParseRecord(text, ignored, bytes)) continue;
        // Cut after its record, the file gives the room's blocks back. Should that fail, the
        // undo still runs: a disk with room to spare needs none of it.
        const int cut = ftruncate(fd.Get(), static_cast<off_t>(bytes));
        (void)cut;
        break;
    }
}

bool RemoveRecord(std::string& problem) {
    const std::string path = RecordPlace();
    if (unlink(path.c_str()) == 0 || errno == ENOENT) return true;
    problem = path + " cannot be removed: " + std::strerror(errno);
    return false;
}

}  // namespace qorreg
