#include "store_open.h"

#include <cstring>

#include "keys.h"
#include "long_paths.h"
#include "statement.h"
#include "trust.h"

namespace qor::registry {

namespace {

constexpr int kBusyTimeoutMs = 10000;
constexpr int64_t kFormatVersion = 1;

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

    if (int result = RunOnce(db, "BEGIN IMMEDIATE")) return ErrorFromSqlite(result);
    LONG error = FormatVersion(db, &version);  // another process may have been first
    if (error == ERROR_SUCCESS && version == 0) {
        error = CreateTables(db, "main");
        if (error == ERROR_SUCCESS) error = ErrorFromSqlite(RunOnce(db, "PRAGMA user_version = 1"));
    } else if (error == ERROR_SUCCESS && version != kFormatVersion) {
        error = ERROR_BADDB;
    }
    if (error == ERROR_SUCCESS) error = ErrorFromSqlite(RunOnce(db, "COMMIT"));
    if (error != ERROR_SUCCESS) RunOnce(db, "ROLLBACK");
    return error;
}

std::string StoreName(const StoreFile& file) { return DatabaseName(file.path, file.folder.Get(), file.name); }

LONG OpenDatabase(const std::string& name, int flags, Database* db, const char* access = StoreFileAccess()) {
    sqlite3* raw = nullptr;
    // The connection is used under the lock of its owner only, one call at a time: it needs no
    // lock of its own around every statement.
    const int result = sqlite3_open_v2(name.c_str(), &raw, flags | SQLITE_OPEN_NOMUTEX, access);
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
LONG OpenWriter(StoreFile& file, Database* db, bool* logged, std::string* problem) {
    // A store without bytes gets them from the database, which takes away any log beside it
    // first: its log files are left to it.
    if (!file.empty) {
        if (LONG error = MakeLogFiles(&file, problem)) return error;
    }
    if (LONG error = OpenDatabase(StoreName(file), SQLITE_OPEN_READWRITE, db)) return error;
    sqlite3* raw = db->get();
    // The log and its index stay when the connection closes; the log is emptied then (any size
    // limit empties it at close). Between checkpoints the log keeps its file, up to 8 MiB (more
    // than it holds when a checkpoint is due), instead of being cut back and grown again.
    // A new store is made with pages of 2 KiB (one that has its pages keeps them): every commit
    // writes each page it changed to the log whole, and an entry's values (some hundred bytes)
    // still share a page, where with 1 KiB pages they spread over more of them.
    int keep = 1;
    if (int result = sqlite3_file_control(raw, "main", SQLITE_FCNTL_PERSIST_WAL, &keep)) return ErrorFromSqlite(result);
    for (const char* pragma : {"PRAGMA page_size = 2048", "PRAGMA synchronous = NORMAL", "PRAGMA journal_size_limit = 8388608"}) {
        if (int result = RunOnce(raw, pragma)) return ErrorFromSqlite(result);
    }
    // The mode the store is kept in after the change: the log, unless the file system cannot
    // share the memory of its index.
    {
        Statement mode(raw, "PRAGMA journal_mode = WAL");
        const int result = mode.Step();
        if (result != SQLITE_ROW) return ErrorFromSqlite(result == SQLITE_DONE ? SQLITE_MISUSE : result);
        *logged = mode.Bytes(0) == "wal";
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

LONG OpenImmutable(const StoreFile& file, Database* db) {
    if (LONG error = OpenDatabase(ImmutableUri(StoreName(file)), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, db)) return error;
    return PrepareSchema(db->get(), true);
}

// Where the log files are missing the reader would make them itself, wherever it may: a reader
// never does (they are its owner's to make, and a writer must find them its own).
std::string MissingLogs(const StoreFile& file) {
    std::string names;
    for (size_t i = 0; i < file.missingLogs.size(); ++i) {
        if (i != 0) names += " and ";
        names += file.path + file.missingLogs[i];
    }
    const bool both = file.missingLogs.size() > 1;
    return std::string("its log file") + (both ? "s " : " ") + names + (both ? " are" : " is") +
           " missing beside the registry store " + file.named + " and this user may not create " +
           (both ? "them" : "it") + "; its owner, " + UserText(file.owner) + ", opening it once (qorreg check, say) restores " +
           (both ? "them" : "it");
}

LONG OpenReader(const StoreFile& file, Database* db, bool* logged, std::string* problem) {
    if (file.logged && !file.missingLogs.empty()) {
        if (!file.neverWritten) {
            *problem = MissingLogs(file);
            return ERROR_ACCESS_DENIED;
        }
        return OpenImmutable(file, db);
    }
    if (LONG error = OpenDatabase(StoreName(file), SQLITE_OPEN_READONLY, db)) return error;
    // The first read opens the log and its index.
    const int result = RunOnce(db->get(), "PRAGMA user_version");
    const bool noCompanions = result == SQLITE_READONLY_DIRECTORY || (result & 0xFF) == SQLITE_CANTOPEN;
    if (result != SQLITE_OK && !noCompanions) return ErrorFromSqlite(result);
    if (noCompanions) {
        // They are unreadable (or went missing since): this reader cannot keep in step with a
        // writer, so only a store no writer changes is read, as the unchanging file it is.
        if (!file.neverWritten) return ERROR_ACCESS_DENIED;
        return OpenImmutable(file, db);
    }
    *logged = file.logged;
    return PrepareSchema(db->get(), true);
}

}  // namespace

LONG OpenStore(StoreFile& file, Database* db, bool* logged, std::string* problem) {
    *logged = false;
    if (StoreName(file).empty()) {
        *problem = "the registry store " + file.named + " cannot be used: its full path is " +
                   std::to_string(file.path.size()) + " bytes long, more than the database takes";
        return ERROR_FILENAME_EXCED_RANGE;
    }
    return file.readOnly ? OpenReader(file, db, logged, problem) : OpenWriter(file, db, logged, problem);
}

LONG OpenEmptyRegistry(Database* db) {
    if (LONG error = OpenDatabase(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, db, nullptr)) return error;
    return CreateTables(db->get(), "main");
}

LONG NewStoreImage(std::string* image) {
    Database db(nullptr, sqlite3_close_v2);
    if (LONG error = OpenDatabase(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &db, nullptr)) return error;
    sqlite3* raw = db.get();
    // Pages of 2 KiB, as OpenWriter explains.
    if (int result = RunOnce(raw, "PRAGMA page_size = 2048")) return ErrorFromSqlite(result);
    if (LONG error = CreateTables(raw, "main")) return error;
    if (int result = RunOnce(raw, "PRAGMA user_version = 1")) return ErrorFromSqlite(result);
    sqlite3_int64 size = 0;
    unsigned char* bytes = sqlite3_serialize(raw, "main", &size, 0);
    if (bytes == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
    try {
        image->assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
    } catch (...) {
        sqlite3_free(bytes);
        throw;
    }
    sqlite3_free(bytes);
    // The format versions of a database kept with a write-ahead log: it is one from its start,
    // so no writer ever keeps it with a rollback journal.
    if (image->size() < 20) return ERROR_BADDB;
    (*image)[18] = (*image)[19] = 2;
    return ERROR_SUCCESS;
}

}  // namespace qor::registry
