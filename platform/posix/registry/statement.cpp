/*
 * Runs the database's statements and turns its results into registry error codes. A Statement
 * borrows its prepared form from a StatementCache, or prepares its own when that one is taken or
 * there is no cache, and its destructor gives back or finalizes accordingly. The first failure in
 * preparing, binding or stepping stays in status_, so binds can be chained and the outcome checked
 * once, at the step.
 */
#include "statement.h"

namespace qor::registry {

LONG ErrorFromSqlite(int result) {
    // The low byte is the primary code: SQLITE_READONLY_CANTINIT, 1288, becomes 8,
    // SQLITE_READONLY, and so access denied.
    switch (result & 0xFF) {
        case SQLITE_OK:
        case SQLITE_ROW:
        case SQLITE_DONE:
            return ERROR_SUCCESS;
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return ERROR_ACCESS_DENIED;
        case SQLITE_NOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
        case SQLITE_FORMAT:
        case SQLITE_SCHEMA:
            return ERROR_BADDB;
        default:
            return ERROR_REGISTRY_IO_FAILED;
    }
}

int RunOnce(sqlite3* db, const char* text) {
    Statement statement(db, text);
    // Rows are stepped over and dropped, so a text that answers with rows still runs to its end.
    int result = SQLITE_ROW;
    while (result == SQLITE_ROW) result = statement.Step();
    return result == SQLITE_DONE ? SQLITE_OK : result;
}

StatementCache::~StatementCache() {
    for (const Entry& entry : entries_) sqlite3_finalize(entry.stmt);
}

sqlite3_stmt* StatementCache::Borrow(const Sql& sql, int* result) {
    *result = SQLITE_OK;
    for (Entry& entry : entries_) {
        // Matched by address, not by text, so an Sql has to stay in place as long as the cache
        // holds its entry.
        if (entry.sql != &sql) continue;
        // Null with *result still SQLITE_OK tells the caller that the statement exists but is in
        // use.
        if (entry.borrowed) return nullptr;
        entry.borrowed = true;
        return entry.stmt;
    }
    sqlite3_stmt* stmt = nullptr;
    *result = sqlite3_prepare_v3(db_, sql.text, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (*result != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return nullptr;
    }
    try {
        entries_.push_back({&sql, stmt, true});
    } catch (...) {
        // Not in the list, the statement would have no owner once the exception leaves.
        sqlite3_finalize(stmt);
        throw;
    }
    return stmt;
}

void StatementCache::GiveBack(sqlite3_stmt* stmt) {
    // Reset, the statement holds no lock and no row of the transaction that used it.
    sqlite3_reset(stmt);
    // A reset keeps the bindings; a parameter the next user leaves unbound would otherwise carry
    // the old value.
    sqlite3_clear_bindings(stmt);
    for (Entry& entry : entries_) {
        if (entry.stmt == stmt) entry.borrowed = false;
    }
}

// Nothing is finalized here, so the destructor then leaves those statements alone too.
void StatementCache::Abandon() { entries_.clear(); }

Statement::Statement(StatementCache& cache, const Sql& sql) {
    stmt_ = cache.Borrow(sql, &status_);
    if (stmt_ != nullptr) {
        cache_ = &cache;
        return;
    }
    // The same statement is in use further up this call: a copy of its own serves here.
    if (status_ == SQLITE_OK) status_ = sqlite3_prepare_v2(cache.Db(), sql.text, -1, &stmt_, nullptr);
}

Statement::Statement(sqlite3* db, const char* text) { status_ = sqlite3_prepare_v2(db, text, -1, &stmt_, nullptr); }

Statement::~Statement() {
    if (cache_ != nullptr) {
        cache_->GiveBack(stmt_);
    } else {
        sqlite3_finalize(stmt_);
    }
}

Statement& Statement::Bind(int index, int64_t value) {
    if (status_ == SQLITE_OK) status_ = sqlite3_bind_int64(stmt_, index, value);
    return *this;
}

// SQLITE_TRANSIENT has the database copy the bytes, so they need not outlive the call.
Statement& Statement::Bind(int index, std::string_view bytes) {
    if (status_ != SQLITE_OK) return *this;
    // An empty blob, not NULL: the default value's name and empty data are real values.
    status_ = bytes.empty() ? sqlite3_bind_zeroblob(stmt_, index, 0)
                            : sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::BindNull(int index) {
    if (status_ == SQLITE_OK) status_ = sqlite3_bind_null(stmt_, index);
    return *this;
}

int Statement::Step() {
    if (status_ != SQLITE_OK) return status_;
    const int result = sqlite3_step(stmt_);
    if (result != SQLITE_ROW && result != SQLITE_DONE) status_ = result;
    return result;
}

LONG Statement::Run() {
    const int result = Step();
    // For statements that answer no rows: a row counts as SQLITE_MISUSE, which comes out as
    // ERROR_REGISTRY_IO_FAILED.
    return result == SQLITE_DONE ? ERROR_SUCCESS : ErrorFromSqlite(result == SQLITE_ROW ? SQLITE_MISUSE : result);
}

int64_t Statement::Integer(int column) const { return sqlite3_column_int64(stmt_, column); }

bool Statement::IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

// The view is the database's own memory, good only until the statement is stepped, reset or
// finalized; copy what must last longer.
std::string_view Statement::Bytes(int column) const {
    const void* data = sqlite3_column_blob(stmt_, column);
    const int size = sqlite3_column_bytes(stmt_, column);
    if (data == nullptr || size <= 0) return {};
    return {static_cast<const char*>(data), static_cast<size_t>(size)};
}

}  // namespace qor::registry
