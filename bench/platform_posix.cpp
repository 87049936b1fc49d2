// The benchmarks' platform needs, POSIX.
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "bench_platform.h"

namespace qorbench {

int DuplicateDescriptor(int fd) { return dup(fd); }
// dup2 returns the new descriptor, here 1 for standard output, so success is any value from 0 up.
bool MoveDescriptor(int from, int to) { return dup2(from, to) >= 0; }
// Negative values are skipped, so a descriptor that was never opened can be passed as -1.
void CloseDescriptor(int fd) {
    if (fd >= 0) close(fd);
}
int OpenNullDevice() { return open("/dev/null", O_WRONLY | O_CLOEXEC); }

bool MakePipe(int* readEnd, int* writeEnd) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    *readEnd = fds[0];
    *writeEnd = fds[1];
    return true;
}

long ReadDescriptor(int fd, void* buffer, unsigned size) {
    for (;;) {
        const ssize_t n = read(fd, buffer, size);
        // A signal that interrupts the read is no end of data; without the retry a drain loop
        // would stop early.
        if (n < 0 && errno == EINTR) continue;
        return static_cast<long>(n);
    }
}

FILE* StreamOnDescriptor(int fd) { return fdopen(fd, "w"); }
const char* NullDeviceName() { return "/dev/null"; }

bool IsPipe(int fd) {
    struct stat st{};
    return fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

long long HeapBytesInUse() {
    const struct mallinfo2 info = mallinfo2();
    // Large blocks that malloc maps separately are counted in hblkhd and not in uordblks, so both
    // are added.
    return static_cast<long long>(info.uordblks + info.hblkhd);
}

const char* HeapDescription() { return "bytes in use by malloc (mallinfo2: chunks in use and mapped blocks)"; }

namespace {
std::filesystem::path& ScratchFile() {
    static std::filesystem::path file;
    return file;
}
}  // namespace

std::string UseScratchRegistry() {
    // The process id keeps the stores of runs going on at the same time apart.
    ScratchFile() = std::filesystem::temp_directory_path() / ("qor-bench-" + std::to_string(getpid()) + ".registry.db");
    setenv("QOR_REGISTRY", ScratchFile().c_str(), 1);
    return "a store of its own, " + ScratchFile().string() + " (QOR_REGISTRY), removed at the end";
}

void RemoveScratchRegistry() {
    // With no path set, the loop below would try to remove files named just "-wal" or "-shm" in
    // the current directory.
    if (ScratchFile().empty()) return;
    std::error_code ignored;
    // SQLite may leave companion files beside the store. Those that do not exist are passed over,
    // since the error_code overload does not throw for them.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        std::filesystem::remove(ScratchFile().string() + suffix, ignored);
    }
}

}  // namespace qorbench
