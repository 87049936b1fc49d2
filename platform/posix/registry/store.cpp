#include "store.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "file.h"
#include "store_open.h"

namespace qor::registry {

StoreStamp Session::Stamp() const {
    // The database takes up the state it reads when a statement starts reading: from then on,
    // until the reading ends, the data version names that state.
    unsigned int version = 0;
    sqlite3_file_control(Db(), "main", SQLITE_FCNTL_DATA_VERSION, &version);
    return {version};
}

namespace {

constexpr Sql kBeginRead{"BEGIN"};
constexpr Sql kBeginWrite{"BEGIN IMMEDIATE"};
constexpr Sql kCommit{"COMMIT"};
constexpr Sql kRollback{"ROLLBACK"};

// Connections a child inherited across fork: never closed there (closing one would give up
// files and locks its parent still uses), and kept here for the child's life.
std::vector<sqlite3*>& Inherited() {
    static auto* connections = new std::vector<sqlite3*>;
    return *connections;
}

// Counts the forks this process came out of, so that a connection inherited from the parent
// is told without asking the system for the process id at every call.
std::atomic<unsigned> forks{0};
void CountFork() { forks.fetch_add(1, std::memory_order_relaxed); }

class Connection {
public:
    static Connection& Get() {
        static Connection* const connection = new Connection;  // lives until the process ends
        return *connection;
    }

    LONG Run(Transaction transaction, SessionWork work, void* context) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (LONG error = Open()) return error;
        Session session(*statements_, scans_, readOnly_);
        LONG error = ERROR_SUCCESS;
        try {
            if (transaction == Transaction::Statement) return work(session, context);
            const bool writing = transaction == Transaction::Write && !readOnly_;
            if (LONG begun = session.Prepare(writing ? kBeginWrite : kBeginRead).Run()) return begun;
            error = work(session, context);
            if (error == ERROR_SUCCESS) error = session.Prepare(kCommit).Run();
            if (error != ERROR_SUCCESS) session.Prepare(kRollback).Run();
        } catch (const std::bad_alloc&) {
            error = ERROR_NOT_ENOUGH_MEMORY;
        }
        // Whatever failed, the next call starts outside any transaction.
        if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return error;
    }

    // At exit the connection is closed, so the log is folded back into the store file. The
    // statements go first: a connection with statements left is closed only when they are.
    void Close() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (db_ == nullptr) return;
        if (OwnedHere()) {
            statements_.reset();
            sqlite3_close_v2(db_);
        } else {
            Abandon();
        }
        db_ = nullptr;
    }

private:
    LONG Open() {
        if (db_ != nullptr && OwnedHere()) return ERROR_SUCCESS;
        if (db_ != nullptr) Abandon();
        db_ = nullptr;
        StoreFile file;
        if (LONG error = PrepareStoreFile(&file)) return error;
        Database db(nullptr, sqlite3_close_v2);
        if (LONG error = OpenStore(file, &db)) return error;
        statements_ = std::make_unique<StatementCache>(db.get());
        db_ = db.release();
        owner_ = getpid();
        if (!countsForks_) countsForks_ = pthread_atfork(nullptr, nullptr, CountFork) == 0;
        forksSeen_ = forks.load(std::memory_order_relaxed);
        readOnly_ = file.readOnly;
        if (!closeAtExit_) closeAtExit_ = std::atexit([] { Get().Close(); }) == 0;
        return ERROR_SUCCESS;
    }

    // A connection inherited across fork belongs to the parent: it and its statements are left
    // untouched.
    void Abandon() {
        if (statements_ != nullptr) statements_->Abandon();
        statements_.reset();
        scans_.Clear();
        try {
            Inherited().push_back(db_);
        } catch (const std::bad_alloc&) {
            // Without room to note it, the connection is simply never closed.
        }
    }

    bool OwnedHere() const {
        return countsForks_ ? forksSeen_ == forks.load(std::memory_order_relaxed) : owner_ == getpid();
    }

    std::mutex mutex_;
    sqlite3* db_ = nullptr;
    std::unique_ptr<StatementCache> statements_;
    ScanPositions scans_;
    pid_t owner_ = 0;
    unsigned forksSeen_ = 0;
    bool countsForks_ = false;
    bool readOnly_ = false;
    bool closeAtExit_ = false;
};

}  // namespace

LONG RunSession(Transaction transaction, SessionWork work, void* context) {
    return Connection::Get().Run(transaction, work, context);
}

}  // namespace qor::registry
