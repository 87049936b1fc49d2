// Making the log durable ahead of its checkpoints. Commits append to the log without waiting
// for the disk; a checkpoint makes the log durable, copies it into the store file and makes
// that durable, and the call whose commit brings the log to a checkpoint's length does it and
// waits, for every page written since the last. A thread of the writer's own syncs the log as
// it grows, so that little is left to wait for then. The checkpoints themselves stay the
// writer's, at the length the database would choose, so the log still starts again from its
// beginning after each; what reaches the disk, and when it is durable, is unchanged.
#pragma once

#include <sqlite3.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace qor::registry {

class LogFlusher {
public:
    // Takes over the checkpoints of db, a writer's connection to the store file at path.
    static std::unique_ptr<LogFlusher> Attach(sqlite3* db, const std::string& path);
    // Waits for a sync under way.
    ~LogFlusher();
    LogFlusher(const LogFlusher&) = delete;
    LogFlusher& operator=(const LogFlusher&) = delete;

private:
    LogFlusher(sqlite3* db, std::string log) : db_(db), log_(std::move(log)) {}
    // After every commit of the writer, under the connection's lock.
    static int Committed(void* self, sqlite3* db, const char* schema, int frames);
    void Request();
    void Run();

    sqlite3* db_;      // the writer's
    std::string log_;  // the log's file: the store's name and "-wal", which the writer keeps
    // The log's length, in pages, when the thread was last asked, or at this connection's
    // first commit (-1 before it): the thread starts once this connection's own commits grew
    // the log, not for a log that others grew.
    int requestedAt_ = -1;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool due_ = false;
    bool stopping_ = false;
    bool failed_ = false;  // no thread: the checkpoints wait for the whole log, as before
    std::thread thread_;
};

}  // namespace qor::registry
