#include "keys.h"

#include <algorithm>
#include <ctime>

namespace qor::registry {

namespace {

uint64_t FileTimeNow() {
    constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ull;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return kUnixEpochAsFileTime + static_cast<uint64_t>(now.tv_sec) * 10000000ull +
           static_cast<uint64_t>(now.tv_nsec) / 100;
}

// Marks the key written now: ERROR_KEY_DELETED when there is no such key.
LONG Touch(Session& s, int64_t id) {
    static constexpr Sql kTouch{"UPDATE keys SET written = ?1 WHERE id = ?2"};
    LONG error = s.Prepare(kTouch).Bind(1, static_cast<int64_t>(FileTimeNow())).Bind(2, id).Run();
    if (error != ERROR_SUCCESS) return error;
    return sqlite3_changes64(s.Db()) == 0 ? ERROR_KEY_DELETED : ERROR_SUCCESS;
}

}  // namespace

LONG CreateTables(sqlite3* db, const char* schema) {
    // The schema name is one of two fixed words chosen by this layer, never outside text.
    const std::string prefix = std::string(schema) + ".";
    const std::string tables =
        "CREATE TABLE IF NOT EXISTS " + prefix +
        "keys("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"  // never reused: a handle of a deleted key stays deleted
        " parent INTEGER NOT NULL,"
        " name BLOB NOT NULL,"    // UTF-16LE, as created
        " folded BLOB NOT NULL,"  // folded UTF-16BE: lookups and the enumeration order
        " class BLOB NOT NULL,"
        " volatile INTEGER NOT NULL,"
        " written INTEGER NOT NULL);"
        "CREATE UNIQUE INDEX IF NOT EXISTS " + prefix + "keys_by_name ON keys(parent, folded);"
        "CREATE TABLE IF NOT EXISTS " + prefix +
        "key_values("
        " key INTEGER NOT NULL,"
        " folded BLOB NOT NULL,"
        " name BLOB NOT NULL,"
        " type INTEGER NOT NULL,"
        " data BLOB NOT NULL,"
        " PRIMARY KEY(key, folded)) WITHOUT ROWID;";
    if (int result = sqlite3_exec(db, tables.c_str(), nullptr, nullptr, nullptr)) return ErrorFromSqlite(result);
    const std::string root = "INSERT OR IGNORE INTO " + prefix +
                             "keys(id, parent, name, folded, class, volatile, written)"
                             " VALUES(?1, 0, x'', x'', x'', 0, ?2)";
    return Statement(db, root.c_str()).Bind(1, kRootKey).Bind(2, static_cast<int64_t>(FileTimeNow())).Run();
}

LONG WalkPath(Session& s, int64_t from, const std::vector<Text>& names, KeyRow* reached, size_t* depth) {
    // Names past the path's end are bound as NULL, which no name equals.
    static constexpr Sql kWalk{
        "SELECT k0.volatile, k0.parent, k1.id, k1.volatile, k2.id, k2.volatile, k3.id, k3.volatile FROM keys AS k0"
        " LEFT JOIN keys AS k1 ON k1.parent = k0.id AND k1.folded = ?2"
        " LEFT JOIN keys AS k2 ON k2.parent = k1.id AND k2.folded = ?3"
        " LEFT JOIN keys AS k3 ON k3.parent = k2.id AND k3.folded = ?4"
        " WHERE k0.id = ?1"};
    static_assert(kWalkStep == 3, "one join of kWalk for each name");
    *depth = 0;
    KeyRow at{.id = from};
    for (size_t first = 0;; first += kWalkStep) {
        Statement walk = s.Prepare(kWalk);
        walk.Bind(1, at.id);
        const size_t count = std::min(kWalkStep, names.size() - first);
        for (size_t i = 0; i < kWalkStep; ++i) {
            if (i < count) {
                walk.Bind(static_cast<int>(i) + 2, FoldedName(names[first + i]));
            } else {
                walk.BindNull(static_cast<int>(i) + 2);
            }
        }
        const int result = walk.Step();
        if (result == SQLITE_DONE) return ERROR_KEY_DELETED;  // only the first key can be gone
        if (result != SQLITE_ROW) return ErrorFromSqlite(result);
        if (first == 0) {
            at.isVolatile = walk.Integer(0) != 0;
            at.parent = walk.Integer(1);
        }
        for (size_t i = 0; i < count; ++i) {
            const int column = 2 + 2 * static_cast<int>(i);
            if (walk.IsNull(column)) {
                *reached = at;
                return ERROR_FILE_NOT_FOUND;
            }
            at = {.id = walk.Integer(column), .parent = at.id, .isVolatile = walk.Integer(column + 1) != 0};
            ++*depth;
        }
        if (first + kWalkStep >= names.size()) break;
    }
    *reached = at;
    return ERROR_SUCCESS;
}

LONG CreateSubkey(Session& s, int64_t parent, const Text& name, const Text& keyClass, bool isVolatile, KeyRow* key) {
    const auto now = static_cast<int64_t>(FileTimeNow());
    static constexpr Sql kCreate{
        "INSERT INTO keys(parent, name, folded, class, volatile, written) VALUES(?1, ?2, ?3, ?4, ?5, ?6)"};
    LONG error = s.Prepare(kCreate)
                     .Bind(1, parent)
                     .Bind(2, StoredName(name))
                     .Bind(3, FoldedName(name))
                     .Bind(4, StoredName(keyClass))
                     .Bind(5, isVolatile ? 1 : 0)
                     .Bind(6, now)
                     .Run();
    if (error != ERROR_SUCCESS) return error;
    key->id = sqlite3_last_insert_rowid(s.Db());
    key->parent = parent;
    key->isVolatile = isVolatile;
    return Touch(s, parent);
}

namespace {

// The subkey columns of a statement that reads a subkey of a key, and whether that key exists,
// in one: no row, no key; a row without a position, no such subkey. The position is the
// subkey's name as the index of names ordered it, read from the index itself: the next step of
// a scan goes on after it. A position the index gives without a row of its own is a store
// damaged.
LONG ReadSubkey(Statement& row, int result, SubkeyRow* subkey) {
    if (result == SQLITE_DONE) return ERROR_KEY_DELETED;
    if (result != SQLITE_ROW) return ErrorFromSqlite(result);
    if (row.IsNull(4)) return ERROR_NO_MORE_ITEMS;
    if (row.IsNull(0)) return ERROR_BADDB;
    const std::string_view name = row.Bytes(0);
    const std::string_view keyClass = row.Bytes(1);
    subkey->name = NameFromStored(name.data(), name.size());
    subkey->keyClass = NameFromStored(keyClass.data(), keyClass.size());
    subkey->written = static_cast<uint64_t>(row.Integer(2));
    return ERROR_SUCCESS;
}

}  // namespace

LONG SubkeyAt(Session& s, int64_t parent, DWORD index, SubkeyRow* subkey) {
    // The subkey after the one a scan read last is the next name in the index, while the store
    // is as it was then; any other is counted from the first.
    static constexpr Sql kAfter{
        "SELECT c.name, c.class, c.written, n.folded, n.id FROM keys AS p"
        " LEFT JOIN (SELECT id, folded FROM keys WHERE parent = ?1 AND folded > ?2 ORDER BY folded LIMIT 1) AS n"
        " LEFT JOIN keys AS c ON c.id = n.id WHERE p.id = ?1"};
    static constexpr Sql kAt{
        "SELECT c.name, c.class, c.written, n.folded, n.id FROM keys AS p"
        " LEFT JOIN (SELECT id, folded FROM keys WHERE parent = ?1 ORDER BY folded LIMIT 1 OFFSET ?2) AS n"
        " LEFT JOIN keys AS c ON c.id = n.id WHERE p.id = ?1"};
    if (const ScanPosition* before = s.Scans().Before(parent, index)) {
        Statement next = s.Prepare(kAfter);
        const int result = next.Bind(1, parent).Bind(2, before->folded).Step();
        const StoreStamp now = s.Stamp();
        if (now == before->stamp) {
            const LONG error = ReadSubkey(next, result, subkey);
            if (error != ERROR_SUCCESS) return error;
            // Names come in order, each after the last: one that does not is an index damaged,
            // which would have the scan go round for ever.
            if (next.Bytes(3) <= std::string_view(before->folded)) return ERROR_BADDB;
            s.Scans().Remember(parent, index, next.Bytes(3), now);
            return ERROR_SUCCESS;
        }
    }
    Statement at = s.Prepare(kAt);
    const int result = at.Bind(1, parent).Bind(2, static_cast<int64_t>(index)).Step();
    const LONG error = ReadSubkey(at, result, subkey);
    if (error == ERROR_SUCCESS) s.Scans().Remember(parent, index, at.Bytes(3), s.Stamp());
    return error;
}

LONG HasSubkeys(Session& s, int64_t id, bool* any) {
    static constexpr Sql kFirst{"SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1"};
    Statement first = s.Prepare(kFirst);
    const int result = first.Bind(1, id).Step();
    if (result != SQLITE_ROW && result != SQLITE_DONE) return ErrorFromSqlite(result);
    *any = result == SQLITE_ROW;
    return ERROR_SUCCESS;
}

LONG RemoveKey(Session& s, const KeyRow& key) {
    static constexpr Sql kRemoveValues{"DELETE FROM key_values WHERE key = ?1"};
    static constexpr Sql kRemoveKey{"DELETE FROM keys WHERE id = ?1"};
    if (LONG error = s.Prepare(kRemoveValues).Bind(1, key.id).Run()) return error;
    if (LONG error = s.Prepare(kRemoveKey).Bind(1, key.id).Run()) return error;
    return Touch(s, key.parent);
}

LONG LoadValue(Session& s, int64_t key, const Text& name, DWORD* type, std::string* data) {
    // The key and its value in one statement: one state of the store, without a transaction.
    static constexpr Sql kLoad{
        "SELECT v.type, v.data FROM keys AS k LEFT JOIN key_values AS v ON v.key = k.id AND v.folded = ?2"
        " WHERE k.id = ?1"};
    Statement load = s.Prepare(kLoad);
    const int result = load.Bind(1, key).Bind(2, FoldedName(name)).Step();
    if (result == SQLITE_DONE) return ERROR_KEY_DELETED;
    if (result != SQLITE_ROW) return ErrorFromSqlite(result);
    if (load.IsNull(0)) return ERROR_FILE_NOT_FOUND;
    *type = static_cast<DWORD>(load.Integer(0));
    data->assign(load.Bytes(1));
    return ERROR_SUCCESS;
}

LONG StoreValue(Session& s, int64_t key, const Text& name, DWORD type, std::string_view data) {
    // Marking the key written finds out whether it is still there.
    if (LONG error = Touch(s, key)) return error;
    // A value written again under another case keeps the name it was created with.
    static constexpr Sql kStore{
        "INSERT INTO key_values(key, folded, name, type, data) VALUES(?1, ?2, ?3, ?4, ?5)"
        " ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type, data = excluded.data"};
    return s.Prepare(kStore)
        .Bind(1, key)
        .Bind(2, FoldedName(name))
        .Bind(3, StoredName(name))
        .Bind(4, static_cast<int64_t>(type))
        .Bind(5, data)
        .Run();
}

}  // namespace qor::registry
