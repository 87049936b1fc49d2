#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include "qor/object.h"

#include "messages.h"
#include "store_place_posix.h"
#include "writer_lock.h"

namespace qorreg {

namespace {

constexpr char kSuffix[] = ".qorreg-lock";

// A writer may come before the store's first use: the platform makes the store, with its folders,
// their modes and its rules of trust, when a key is first made in it.
void MakeStore() {
    qor::RegistryKey key;
    key.Create(HKEY_LOCAL_MACHINE, "Software", KEY_READ);
}

// What the platform says against the store (another user's, a path too long for the system), or
// empty: such a store gets no file of qorreg's beside it, and the registry's own refusal is what
// the command reports.
std::string RefusedStore() {
    qor::RegistryKey key;
    key.Open(HKEY_LOCAL_MACHINE, "Software", KEY_READ);
    return PlatformStoreProblem();
}

}  // namespace

struct WriterLock::Handle {
    Descriptor fd;
};

WriterLock::WriterLock() : handle_(std::make_unique<Handle>()) {}
WriterLock::~WriterLock() { Release(); }

std::string WriterLock::Name() { return BesideStore(kSuffix); }

WriterLock::Attempt WriterLock::TryTake(std::string& problem) {
    if (handle_->fd) return Attempt::Taken;
    const std::string path = Name();
    if (path.empty()) {
        problem = "there is no registry store file to keep it beside";
        return Attempt::Unavailable;
    }
    if (std::string refused = RefusedStore(); !refused.empty()) {
        problem = refused;
        return Attempt::Unavailable;
    }
    int error = 0;
    std::string why;
    // Never written: the lock is the file's own, not its content.
    Descriptor fd = OpenOwnFile(path, O_RDWR | O_CREAT, why, error);
    if (!fd && error == ENOENT) {
        MakeStore();
        fd = OpenOwnFile(path, O_RDWR | O_CREAT, why, error);
    }
    if (!fd) {
        problem = "the lock file " + path + " cannot be used: " + why;
        return Attempt::Unavailable;
    }
    while (flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        const int failed = errno;
        if (failed == EWOULDBLOCK) return Attempt::HeldByAnother;
        problem = "the lock file " + path + " cannot be locked: " + std::strerror(failed);
        return Attempt::Unavailable;
    }
    handle_->fd = std::move(fd);
    return Attempt::Taken;
}

WriterLock::Attempt WriterLock::Take(std::chrono::milliseconds patience, std::string& problem) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        const Attempt attempt = TryTake(problem);
        if (attempt != Attempt::HeldByAnother || std::chrono::steady_clock::now() >= deadline) return attempt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Closing the only descriptor of the file's open description gives the lock up.
void WriterLock::Release() { handle_->fd.Reset(); }

bool WriterLock::Held() const { return static_cast<bool>(handle_->fd); }

}  // namespace qorreg
