// The statements of the store: the text of each compiled once per connection and kept, and
// borrowed by one call at a time under the connection's lock.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "qor/platform.h"

namespace qor::registry {

// The Windows error number a database result stands for.
LONG ErrorFromSqlite(int result);

// Runs one statement of text, compiled for this use alone, to its end; whatever rows it gives
// are not wanted. SQLITE_OK or the database's error.
int RunOnce(sqlite3* db, const char* text);

// The text of a statement the connection keeps compiled. Each is defined once, where it is
// used, and is known to the cache by its address.
struct Sql {
    const char* text;
};

// The compiled statements of one connection. Finalised with it.
class StatementCache {
public:
    explicit StatementCache(sqlite3* db) : db_(db) {}
    ~StatementCache();
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    // The statement for sql, compiled on first use; null with *result set when it does not
    // compile, or when it is borrowed already (the caller then compiles one of its own).
    sqlite3_stmt* Borrow(const Sql& sql, int* result);
    void GiveBack(sqlite3_stmt* stmt);
    // Forgets every statement without touching them: they belong to the parent of a fork.
    void Abandon();
    sqlite3* Db() const { return db_; }

private:
    struct Entry {
        const Sql* sql;
        sqlite3_stmt* stmt;
        bool borrowed;
    };
    sqlite3* db_;
    std::vector<Entry> entries_;
};

// One use of a statement: borrowed from the connection's cache and reset with its bindings
// cleared when it goes out of scope, or compiled for this use alone and finalised. Binding
// errors are kept and reported by Step.
class Statement {
public:
    Statement(StatementCache& cache, const Sql& sql);
    // A statement of text made at run time, compiled for this use alone.
    Statement(sqlite3* db, const char* text);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(int index, int64_t value);
    Statement& Bind(int index, std::string_view bytes);
    Statement& BindNull(int index);
    // SQLITE_ROW, SQLITE_DONE or an error.
    int Step();
    // Runs a statement that returns no rows: ERROR_SUCCESS or the error.
    LONG Run();

    int64_t Integer(int column) const;
    // The column as the database holds it: text or blob (NULL: empty).
    std::string_view Bytes(int column) const;
    bool IsNull(int column) const;

private:
    StatementCache* cache_ = nullptr;  // null: compiled for this use alone
    sqlite3_stmt* stmt_ = nullptr;
    int status_ = SQLITE_OK;
};

}  // namespace qor::registry
