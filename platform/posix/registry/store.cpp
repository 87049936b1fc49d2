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
#include "problem.h"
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
        if (absent_ && transaction == Transaction::Write) {
            // Only a write that changes something makes the store: the work is tried on the
            // empty registry first, and undone there.
            bool changed = false;
            const LONG error = RunHere(transaction, work, context, &changed);
            if (!changed) return error;
            if (makeError_ != ERROR_SUCCESS) return makeError_;
            if (LONG made = MakeAndOpen()) return made;
        }
        return RunHere(transaction, work, context, nullptr);
    }

    // At exit the connection is closed, so the log is folded back into the store file. The
    // statements go first: a connection with statements left is closed only when they are.
    void Close() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (db_ == nullptr) return;
        if (OwnedHere()) {
            CloseOwned();
        } else {
            Abandon();
        }
    }

private:
    // The work in a transaction of the current database. With changed, the transaction is
    // always rolled back, and changed says whether the work wrote anything.
    LONG RunHere(Transaction transaction, SessionWork work, void* context, bool* changed) {
        Session session(*statements_, scans_, readOnly_);
        LONG error = ERROR_SUCCESS;
        try {
            if (transaction == Transaction::Statement) return work(session, context);
            const bool writing = transaction == Transaction::Write && !readOnly_;
            if (LONG begun = session.Prepare(writing ? kBeginWrite : kBeginRead).Run()) return begun;
            const sqlite3_int64 before = sqlite3_total_changes64(db_);
            error = work(session, context);
            if (changed != nullptr) {
                *changed = sqlite3_total_changes64(db_) != before;
            } else if (error == ERROR_SUCCESS) {
                error = session.Prepare(kCommit).Run();
            }
            if (error != ERROR_SUCCESS || changed != nullptr) session.Prepare(kRollback).Run();
        } catch (const std::bad_alloc&) {
            error = ERROR_NOT_ENOUGH_MEMORY;
        }
        // Whatever failed, the next call starts outside any transaction.
        if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return error;
    }

    // The store, judged afresh while it has not been opened; while it does not exist, an empty
    // registry in memory, and the store looked for again at every call, so that one another
    // process makes is seen as soon as it is there.
    LONG Open() {
        if (db_ != nullptr && !OwnedHere()) Abandon();
        if (db_ != nullptr && !absent_) return ERROR_SUCCESS;
        StoreFile file;
        std::string problem;
        LONG error = FindStore(&file, &problem);
        if (error == ERROR_SUCCESS && !file.exists) {
            NoteStoreProblem(problem);
            makeError_ = file.makeError;
            // A store that a write could not make either is read-only, as a store file would be.
            const bool readOnly = makeError_ == ERROR_ACCESS_DENIED;
            if (db_ != nullptr) {
                readOnly_ = readOnly;
                return ERROR_SUCCESS;
            }
            Database empty(nullptr, sqlite3_close_v2);
            if (LONG opened = OpenEmptyRegistry(&empty)) return opened;
            Adopt(std::move(empty), true, readOnly);
            return ERROR_SUCCESS;
        }
        if (error == ERROR_SUCCESS) error = OpenFound(file, &problem);
        NoteStoreProblem(problem);
        return error;
    }

    LONG OpenFound(StoreFile& file, std::string* problem) {
        Database db(nullptr, sqlite3_close_v2);
        if (LONG error = OpenStore(file, &db, problem)) return error;
        if (db_ != nullptr) CloseOwned();
        Adopt(std::move(db), false, file.readOnly);
        folder_ = std::move(file.folder);
        return ERROR_SUCCESS;
    }

    // Makes the store a write needs, and opens it in place of the empty registry.
    LONG MakeAndOpen() {
        StoreFile file;
        std::string problem;
        LONG error = FindStore(&file, &problem);
        if (error == ERROR_SUCCESS && !file.exists) {
            std::string image;
            error = NewStoreImage(&image);
            if (error == ERROR_SUCCESS) error = MakeStore(file, image, &problem);
            if (error == ERROR_SUCCESS) error = FindStore(&file, &problem);
            if (error == ERROR_SUCCESS && !file.exists) error = ERROR_PATH_NOT_FOUND;
        }
        if (error == ERROR_SUCCESS) error = OpenFound(file, &problem);
        NoteStoreProblem(problem);
        return error;
    }

    void Adopt(Database db, bool absent, bool readOnly) {
        statements_ = std::make_unique<StatementCache>(db.get());
        scans_.Clear();
        db_ = db.release();
        absent_ = absent;
        owner_ = getpid();
        if (!countsForks_) countsForks_ = pthread_atfork(nullptr, nullptr, CountFork) == 0;
        forksSeen_ = forks.load(std::memory_order_relaxed);
        readOnly_ = readOnly;
        if (!closeAtExit_) closeAtExit_ = std::atexit([] { Get().Close(); }) == 0;
    }

    void CloseOwned() {
        statements_.reset();
        scans_.Clear();
        sqlite3_close_v2(db_);
        db_ = nullptr;
        folder_.Reset();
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
        db_ = nullptr;
        // The folder's descriptor stays open with it: the inherited connection may name the
        // store through it.
        folder_.Release();
    }

    bool OwnedHere() const {
        return countsForks_ ? forksSeen_ == forks.load(std::memory_order_relaxed) : owner_ == getpid();
    }

    std::mutex mutex_;
    sqlite3* db_ = nullptr;
    std::unique_ptr<StatementCache> statements_;
    ScanPositions scans_;
    // The store's folder, through which the database may name the store.
    Descriptor folder_;
    pid_t owner_ = 0;
    unsigned forksSeen_ = 0;
    bool countsForks_ = false;
    bool readOnly_ = false;
    // No store file yet: db_ is an empty registry of this process's own, and makeError_ what a
    // write that needs the store gets when it cannot be made.
    bool absent_ = false;
    LONG makeError_ = ERROR_SUCCESS;
    bool closeAtExit_ = false;
};

}  // namespace

LONG RunSession(Transaction transaction, SessionWork work, void* context) {
    return Connection::Get().Run(transaction, work, context);
}

}  // namespace qor::registry
