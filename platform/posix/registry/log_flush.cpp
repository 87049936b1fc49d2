#include "log_flush.h"

#include <fcntl.h>
#include <unistd.h>

#include <exception>

namespace qor::registry {

namespace {

// The log's length, in pages, at which the writer checkpoints, as the database would by itself.
constexpr int kCheckpointFrames = 1000;
// How far the log grows between the thread's syncs.
constexpr int kAheadFrames = 200;

}  // namespace

std::unique_ptr<LogFlusher> LogFlusher::Attach(sqlite3* db, const std::string& path) {
    std::unique_ptr<LogFlusher> flusher(new LogFlusher(db, path + "-wal"));
    sqlite3_wal_hook(db, &Committed, flusher.get());
    return flusher;
}

LogFlusher::~LogFlusher() {
    sqlite3_wal_autocheckpoint(db_, kCheckpointFrames);  // the database's own hook again
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
}

int LogFlusher::Committed(void* self, sqlite3* db, const char* schema, int frames) {
    auto* flusher = static_cast<LogFlusher*>(self);
    if (flusher->requestedAt_ < 0) flusher->requestedAt_ = frames;
    if (frames < flusher->requestedAt_) flusher->requestedAt_ = 0;  // the log started again
    if (frames >= kCheckpointFrames) {
        // What readers no longer need goes into the store; never waits for them or a writer.
        sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    } else if (frames >= flusher->requestedAt_ + kAheadFrames) {
        flusher->requestedAt_ = frames;
        flusher->Request();
    }
    return SQLITE_OK;
}

void LogFlusher::Request() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failed_) return;
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread([this] { Run(); });
        } catch (const std::exception&) {
            failed_ = true;
            return;
        }
    }
    due_ = true;
    wake_.notify_one();
}

void LogFlusher::Run() {
    // A descriptor of its own: the database locks the store and the log's index, never the
    // log itself, so this one's closing takes no lock of the writer's with it.
    const int log = open(log_.c_str(), O_RDONLY | O_CLOEXEC);
    std::unique_lock<std::mutex> lock(mutex_);
    if (log < 0) {
        failed_ = true;
        return;
    }
    for (;;) {
        wake_.wait(lock, [&] { return due_ || stopping_; });
        if (stopping_) break;
        due_ = false;
        lock.unlock();
        fdatasync(log);
        lock.lock();
    }
    lock.unlock();
    close(log);
}

}  // namespace qor::registry
