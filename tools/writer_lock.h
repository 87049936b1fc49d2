// The lock that keeps qorreg's writers apart across processes: a command that checks the
// registry and then writes it (publish --id, import, install-example) holds it from the check to
// the end of its writes, so that two of them never both find a service missing and both add it.
// Programs that publish through the system's interfaces themselves take no part in it.
//
// POSIX: flock on a file of qorreg's own beside the store. Windows: a named mutex. Either is
// given up by the system when its holder ends, however it ends.
#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace qorreg {

class WriterLock {
public:
    enum class Attempt { Taken, HeldByAnother, Unavailable };

    WriterLock();
    ~WriterLock();
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

    // Takes the lock unless another qorreg holds it; Unavailable, with why in problem, when the
    // lock itself cannot be had (its file cannot be made, or is not this user's own).
    Attempt TryTake(std::string& problem);
    // Waits for the lock, at most patience: Taken, HeldByAnother when the wait ran out.
    Attempt Take(std::chrono::milliseconds patience, std::string& problem);
    void Release();
    bool Held() const;

    // What the lock is, for messages: its file, or the mutex's name.
    static std::string Name();

private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
};

// How long a writer waits for another qorreg's writes to end.
inline constexpr std::chrono::milliseconds kWriterPatience{120000};

// Why the lock could not be had, for a message: a Take that did not give Taken.
inline std::string WriterLockProblem(WriterLock::Attempt attempt, const std::string& problem) {
    if (attempt == WriterLock::Attempt::HeldByAnother) {
        return "another qorreg has been writing the registry for " + std::to_string(kWriterPatience.count() / 1000) +
               " s (" + WriterLock::Name() + "); try again when it is done";
    }
    return problem;
}

}  // namespace qorreg
