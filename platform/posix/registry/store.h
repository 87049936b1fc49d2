// The process's one connection to the registry database, and the transaction each call runs
// in. Calls of all threads are serialised on the connection; other processes share the file
// through the database's own locking (write-ahead log, busy timeout).
#pragma once

#include <sqlite3.h>

#include <type_traits>

#include "scan.h"
#include "statement.h"

namespace qor::registry {

// The connection as one call sees it, inside its transaction, under the connection's lock.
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

private:
    StatementCache& statements_;
    ScanPositions& scans_;
    bool readOnly_;
};

// How a call's work meets the store. Whatever the work, it sees one state of the store and
// leaves it whole or unchanged.
enum class Transaction {
    // Reading, in a transaction of several statements.
    Read,
    // Writing: the database's write lock is taken before work starts, so two writers never
    // meet half-way; committed when work gives ERROR_SUCCESS, rolled back otherwise.
    Write,
    // Reading with one statement, which reads one state of the store by itself: no
    // transaction around it.
    Statement,
};

using SessionWork = LONG (*)(Session& session, void* context);

// Runs work in a transaction on the store. While the store does not exist, it reads as an empty
// registry and nothing is created; work of a Write transaction that changes something makes the
// store first. Such work therefore may run twice, the first time on the empty registry (then
// undone), and must set its results afresh each time.

LONG RunSession(Transaction transaction, SessionWork work, void* context);

template <typename F>
LONG WithSession(Transaction transaction, F&& work) {
    using Work = std::remove_reference_t<F>;
    return RunSession(
        transaction, [](Session& session, void* context) -> LONG { return (*static_cast<Work*>(context))(session); },
        static_cast<void*>(&work));
}

}  // namespace qor::registry
