// The process's one connection to the registry database, and the session each call runs in.
// Calls of all threads are serialised on the connection; other processes share the file
// through the database's own locking (write-ahead log, busy timeout).
#pragma once

#include <sqlite3.h>

#include "function_ref.h"
#include "log_index.h"
#include "read_cache.h"
#include "scan.h"
#include "statement.h"

namespace qor::registry {

// How a call's work meets the store. Whatever the work, it sees one state of the store and
// leaves it whole or unchanged.
enum class Transaction {
    // Reading. One statement reads one state of the store by itself; work that needs several
    // asks for a read transaction (Session::HoldOneState). Reads are served from the cache of
    // what this process read while the store is as it was then.
    Read,
    // Writing: the database's write lock is taken before work starts, so two writers never
    // meet half-way; committed when work gives ERROR_SUCCESS, rolled back otherwise.
    Write,
};

// What work answers when the store moved on while it filled the cache: the work is run again,
// on the store alone. Never returned by a call.
inline constexpr LONG kReadAgain = -1;

// The connection as one call sees it, under the connection's lock.
class Session {
public:
    Session(StatementCache& statements, ScanPositions& scans, bool readOnly)
        : statements_(statements), scans_(scans), readOnly_(readOnly) {}
    sqlite3* Db() const { return statements_.Db(); }
    // The store file may not be written: every write access is refused.
    bool ReadOnly() const { return readOnly_; }

    // One use of the statement sql, compiled once per connection.
    Statement Prepare(const Sql& sql) { return Statement(statements_, sql); }
    ScanPositions& Scans() { return scans_; }
    // The store's state as the statement reading now sees it (read after its first step).
    StoreStamp Stamp() const;

    // The reads from here to the end of a read call see one state of the store together: a
    // read transaction, begun unless one is open (a write call has its own).
    LONG HoldOneState();
    bool InTransaction() const { return inTransaction_; }
    void EndedTransaction() { inTransaction_ = false; }

    // What this process read of the store in the state it is in now: null in a write call, and
    // where the state cannot be told without reading the store.
    ReadCache* Cache() const { return cache_; }
    // Whether the store is still in the state the cache holds. A statement whose rows go into
    // the cache asks after its first step, when it has taken up the state it reads: still the
    // same, the rows are of that state.
    bool StillCached() const;
    void UseCache(ReadCache* cache, const LogIndex* index, const StoreVersion& version) {
        cache_ = cache;
        index_ = index;
        version_ = version;
    }
    void StopCaching() { cache_ = nullptr; }

private:
    StatementCache& statements_;
    ScanPositions& scans_;
    bool readOnly_;
    bool inTransaction_ = false;
    ReadCache* cache_ = nullptr;
    const LogIndex* index_ = nullptr;
    StoreVersion version_;
};

// Runs work in a session on the store. While the store does not exist, it reads as an empty
// registry and nothing is created; work of a Write transaction that changes something makes the
// store first. Work therefore may run twice (the first time on the empty registry, then undone;
// or, reading, the first time into a cache the store moved on from) and must set its results
// afresh each time.
LONG RunSession(Transaction transaction, FunctionRef<LONG(Session&)> work);

}  // namespace qor::registry
