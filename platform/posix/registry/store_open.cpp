#include "store_open.h"

#include <cstring>

#include "keys.h"
#include "statement.h"

namespace qor::registry {

namespace {

constexpr int kBusyTimeoutMs = 10000;
constexpr int64_t kFormatVersion = 1;

int Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

LONG FormatVersion(sqlite3* db, int64_t* version) {
    Statement read(db, "PRAGMA user_version");
    const int result = read.Step();
    if (result != SQLITE_ROW) return ErrorFromSqlite(result);
    *version = read.Integer(0);
    return ERROR_SUCCESS;
}

// Gives a store file its tables on first use. A file that may not be written and has no
// tables yet is an empty registry: the tables then live in this connection's memory.
LONG PrepareSchema(sqlite3* db, bool readOnly) {
    int64_t version = 0;
    if (LONG error = FormatVersion(db, &version)) return error;
    if (version == kFormatVersion) return ERROR_SUCCESS;
    if (version != 0) return ERROR_BADDB;  // a format this layer does not know
    if (readOnly) return CreateTables(db, "temp");

    if (int result = Exec(db, "BEGIN IMMEDIATE")) return ErrorFromSqlite(result);
    LONG error = FormatVersion(db, &version);  // another process may have been first
    if (error == ERROR_SUCCESS && version == 0) {
        error = CreateTables(db, "main");
        if (error == ERROR_SUCCESS) error = ErrorFromSqlite(Exec(db, "PRAGMA user_version = 1"));
    } else if (error == ERROR_SUCCESS && version != kFormatVersion) {
        error = ERROR_BADDB;
    }
    if (error == ERROR_SUCCESS) error = ErrorFromSqlite(Exec(db, "COMMIT"));
    if (error != ERROR_SUCCESS) Exec(db, "ROLLBACK");
    return error;
}

LONG OpenDatabase(const std::string& name, int flags, Database* db) {
    sqlite3* raw = nullptr;
    // The connection is used under the lock of its owner only, one call at a time: it needs no
    // lock of its own around every statement.
    const int result = sqlite3_open_v2(name.c_str(), &raw, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    Database opened(raw, sqlite3_close_v2);
    if (result != SQLITE_OK) return ErrorFromSqlite(result);
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, kBusyTimeoutMs);
    *db = std::move(opened);
    return ERROR_SUCCESS;
}

// How the store is shared. Writers use the write-ahead log, so that the readers and writers of
// several processes do not wait for one another. Reading such a database takes the log (-wal)
// and its index (-shm) beside the store. A reader that may not create them, in a folder of
// another user's or one of mode 0555, still reads them where they exist: the database then maps
// the index read-only, or, with no writer at hand, keeps a copy of it in heap memory, checked
// against the log at every transaction, so the reader follows every change a writer commits.
// Writers therefore keep both files when they close (the log emptied into the store first)
// instead of deleting them. Opening the store "immutable" or "nolock" would skip the locks and
// the log, and read stale or torn pages while a writer works: that is only right for a store no
// writer of this layer changes, one without any write permission.
LONG OpenWriter(const StoreFile& file, Database* db) {
    if (LONG error = OpenDatabase(file.path, SQLITE_OPEN_READWRITE, db)) return error;
    sqlite3* raw = db->get();
    // The log and its index stay when the connection closes; the log is emptied then (any size
    // limit empties it at close). Between checkpoints the log keeps its file, up to 8 MiB (more
    // than it holds when a checkpoint is due), instead of being cut back and grown again.
    // A new store is made with pages of 2 KiB (one that has its pages keeps them): every commit
    // writes each page it changed to the log whole, and an entry's values (some hundred bytes)
    // still share a page, where with 1 KiB pages they spread over more of them.
    int keep = 1;
    if (int result = sqlite3_file_control(raw, "main", SQLITE_FCNTL_PERSIST_WAL, &keep)) return ErrorFromSqlite(result);
    for (const char* pragma : {"PRAGMA page_size = 2048", "PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL",
                               "PRAGMA journal_size_limit = 8388608"}) {
        if (int result = Exec(raw, pragma)) return ErrorFromSqlite(result);
    }
    if (LONG error = PrepareSchema(raw, false)) return error;
    MatchCompanionModes(file.path);
    return ERROR_SUCCESS;
}

// The name of a file as a database URI, every byte that could mean something else escaped.
std::string ImmutableUri(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') || std::strchr("/-._~", byte) != nullptr;
        if (plain) {
            uri += c;
        } else {
            uri += '%';
            uri += kHex[byte >> 4];
            uri += kHex[byte & 0xF];
        }
    }
    return uri + "?immutable=1";
}

LONG OpenReader(const StoreFile& file, Database* db) {
    if (LONG error = OpenDatabase(file.path, SQLITE_OPEN_READONLY, db)) return error;
    // The first read opens the log and its index.
    const int result = Exec(db->get(), "PRAGMA user_version");
    const bool noCompanions = result == SQLITE_READONLY_DIRECTORY || (result & 0xFF) == SQLITE_CANTOPEN;
    if (result != SQLITE_OK && !noCompanions) return ErrorFromSqlite(result);
    if (noCompanions) {
        // They are missing or unreadable, and this process may not make them (a store copied
        // alone, say): it cannot keep in step with a writer, so only a store no writer changes
        // is read, as the unchanging file it is.
        if (!file.neverWritten) return ERROR_ACCESS_DENIED;
        if (LONG error = OpenDatabase(ImmutableUri(file.path), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, db)) return error;
    }
    return PrepareSchema(db->get(), true);
}

}  // namespace

LONG OpenStore(const StoreFile& file, Database* db) {
    return file.readOnly ? OpenReader(file, db) : OpenWriter(file, db);
}

}  // namespace qor::registry
