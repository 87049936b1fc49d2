// The process's one connection to the registry database, and the transaction each call runs
// in. Calls of all threads are serialised on the connection; other processes share the file
// through the database's own locking (write-ahead log, busy timeout).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string_view>
#include <type_traits>

#include "qor/platform.h"

namespace qor::registry {

// The Windows error number a database result stands for.
LONG ErrorFromSqlite(int result);

// One prepared statement, finalised when it goes out of scope. Binding errors are kept and
// reported by Step.
class Statement {
public:
    Statement(sqlite3* db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(int index, int64_t value);
    Statement& Bind(int index, std::string_view bytes);
    // SQLITE_ROW, SQLITE_DONE or an error.
    int Step();
    // Runs a statement that returns no rows: ERROR_SUCCESS or the error.
    LONG Run();

    int64_t Integer(int column) const;
    std::string_view Bytes(int column) const;

private:
    sqlite3_stmt* stmt_ = nullptr;
    int status_ = SQLITE_OK;
};

// The connection as one call sees it, inside its transaction.
class Session {
public:
    Session(sqlite3* db, bool readOnly) : db_(db), readOnly_(readOnly) {}
    sqlite3* Db() const { return db_; }
    // The store file may not be written: every write access is refused.
    bool ReadOnly() const { return readOnly_; }

private:
    sqlite3* db_;
    bool readOnly_;
};

using SessionWork = LONG (*)(Session& session, void* context);

// Runs work in a transaction of its own: committed when work gives ERROR_SUCCESS, rolled back
// otherwise. A writing transaction takes the database's write lock before work starts, so
// two writers never meet half-way.
LONG RunSession(bool write, SessionWork work, void* context);

template <typename F>
LONG WithSession(bool write, F&& work) {
    using Work = std::remove_reference_t<F>;
    return RunSession(
        write, [](Session& session, void* context) -> LONG { return (*static_cast<Work*>(context))(session); },
        static_cast<void*>(&work));
}

}  // namespace qor::registry
