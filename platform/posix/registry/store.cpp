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

}  // namespace

LONG Session::HoldOneState() {
    // A write call's transaction holds one state already.
    if (inTransaction_ || !sqlite3_get_autocommit(Db())) return ERROR_SUCCESS;
    if (LONG error = Prepare(kBeginRead).Run()) return error;
    inTransaction_ = true;
    return ERROR_SUCCESS;
}

bool Session::StillCached() const {
    StoreVersion now;
    return cache_ != nullptr && index_->Read(&now) && now == version_;
}

namespace {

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

    LONG Run(Transaction transaction, FunctionRef<LONG(Session&)> work) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (LONG error = Open()) return error;
        if (absent_ && transaction == Transaction::Write) {
            // Only a write that changes something makes the store: the work is tried on the
            // empty registry first, and undone there.
            bool changed = false;
            const LONG error = RunHere(transaction, work, &changed);
            if (!changed) return error;
            if (makeError_ != ERROR_SUCCESS) return makeError_;
            if (LONG made = MakeAndOpen()) return made;
        }
        return RunHere(transaction, work, nullptr);
    }

    // At exit the connection is closed, so the log is folded back into the store file. The
    // statements go first: a connection with statements left is closed only when they are.
    void Close() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (db_ == nullptr) return;
        if (OwnedHere()) {
            // What was read goes with the process: freeing it at exit would only cost time. A
            // connection opened again forgets it before it reads.
            CloseOwned(false);
        } else {
            Abandon();
        }
    }

private:
    // The work in a session of the current database. With changed, the transaction is always
    // rolled back, and changed says whether the work wrote anything.
    LONG RunHere(Transaction transaction, FunctionRef<LONG(Session&)> work, bool* changed) {
        Session session(*statements_, scans_, readOnly_);
        LONG error = ERROR_SUCCESS;
        try {
            if (transaction == Transaction::Read) {
                error = Read(session, work);
            } else {
                const bool writing = !readOnly_;
                if (LONG begun = session.Prepare(writing ? kBeginWrite : kBeginRead).Run()) return begun;
                const sqlite3_int64 before = sqlite3_total_changes64(db_);
                error = work(session);
                if (changed != nullptr) {
                    *changed = sqlite3_total_changes64(db_) != before;
                } else if (error == ERROR_SUCCESS) {
                    error = session.Prepare(kCommit).Run();
                }
                if (error != ERROR_SUCCESS || changed != nullptr) session.Prepare(kRollback).Run();
            }
        } catch (const std::bad_alloc&) {
            // Whatever the cache was given half-way goes with it.
            cache_.Clear();
            error = ERROR_NOT_ENOUGH_MEMORY;
        }
        // Whatever failed, the next call starts outside any transaction.
        if (!sqlite3_get_autocommit(db_)) session.Prepare(kRollback).Run();
        return error;
    }

    // A read: from the cache while the store is in the state it holds, else (or when the store
    // moves on while the cache is being filled) from the store alone.
    LONG Read(Session& session, FunctionRef<LONG(Session&)> work) {
        LONG error = kReadAgain;
        StoreVersion version;
        if (Watched() && index_.Read(&version)) {
            cache_.Keep(version);
            session.UseCache(&cache_, &index_, version);
            error = work(session);
            session.StopCaching();
        }
        if (error == kReadAgain) {
            cache_.Clear();
            if (LONG ended = EndRead(session, ERROR_SUCCESS)) return ended;
            error = work(session);
        }
        return EndRead(session, error);
    }

    // Ends the read transaction the work held, if it held one; the work's error, or the end's.
    LONG EndRead(Session& session, LONG error) {
        if (!session.InTransaction()) return error;
        session.EndedTransaction();
        if (error != ERROR_SUCCESS) {
            session.Prepare(kRollback).Run();
            return error;
        }
        return session.Prepare(kCommit).Run();
    }

    // Whether the store's state can be told from its log's index; the index is looked for
    // again at each call while the database does not trust it.
    bool Watched() {
        if (absent_ || !logged_) return false;
        return index_.Attached() || index_.Attach(db_);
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
            Adopt(std::move(empty), true, readOnly, false);
            return ERROR_SUCCESS;
        }
        if (error == ERROR_SUCCESS) error = OpenFound(file, &problem);
        NoteStoreProblem(problem);
        return error;
    }

    LONG OpenFound(StoreFile& file, std::string* problem) {
        Database db(nullptr, sqlite3_close_v2);
        bool logged = false;
        if (LONG error = OpenStore(file, &db, &logged, problem)) return error;
        if (db_ != nullptr) CloseOwned();
        Adopt(std::move(db), false, file.readOnly, logged);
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

    void Adopt(Database db, bool absent, bool readOnly, bool logged) {
        statements_ = std::make_unique<StatementCache>(db.get());
        scans_.Clear();
        cache_.Clear();
        index_.Detach();
        logged_ = logged;
        db_ = db.release();
        absent_ = absent;
        owner_ = getpid();
        if (!countsForks_) countsForks_ = pthread_atfork(nullptr, nullptr, CountFork) == 0;
        forksSeen_ = forks.load(std::memory_order_relaxed);
        readOnly_ = readOnly;
        if (!closeAtExit_) closeAtExit_ = std::atexit([] { Get().Close(); }) == 0;
    }

    void CloseOwned(bool forgetReads = true) {
        statements_.reset();
        scans_.Clear();
        if (forgetReads) cache_.Clear();
        index_.Detach();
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
        // What this process read is the parent's: a child reads the store afresh.
        cache_.Clear();
        index_.Detach();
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
    ReadCache cache_;
    LogIndex index_;
    // The connection reads the store through its write-ahead log and the log's index.
    bool logged_ = false;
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

LONG RunSession(Transaction transaction, FunctionRef<LONG(Session&)> work) {
    return Connection::Get().Run(transaction, work);
}

}  // namespace qor::registry
