#include "keys.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <optional>

namespace qor::registry {

namespace {

uint64_t FileTimeNow() {
    constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ull;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return kUnixEpochAsFileTime + static_cast<uint64_t>(now.tv_sec) * 10000000ull +
           static_cast<uint64_t>(now.tv_nsec) / 100;
}

// A run of subkeys is read a window at a time: a few at first, twice as many each time a scan
// goes on past the last while the store stays as it is.
constexpr uint32_t kFirstWindow = 16;
constexpr uint32_t kLargestWindow = 1024;

// What one statement of a walk found: from the key `from`, up to kWalkStep names.
struct WalkStepRows {
    bool fromExists = false;
    KeyRow from;
    size_t found = 0;  // names found, in order, up to the first missing
    std::array<KeyRow, kWalkStep> levels;
};

LONG WalkStep(Session& s, int64_t from, const std::string* folded, size_t count, WalkStepRows* rows) {
    // Names past the path's end are bound as NULL, which no name equals.
    static constexpr Sql kWalk{
        "SELECT k0.volatile, k0.parent, k1.id, k1.volatile, k2.id, k2.volatile, k3.id, k3.volatile FROM keys AS k0"
        " LEFT JOIN keys AS k1 ON k1.parent = k0.id AND k1.folded = ?2"
        " LEFT JOIN keys AS k2 ON k2.parent = k1.id AND k2.folded = ?3"
        " LEFT JOIN keys AS k3 ON k3.parent = k2.id AND k3.folded = ?4"
        " WHERE k0.id = ?1"};
    static_assert(kWalkStep == 3, "one join of kWalk for each name");
    Statement walk = s.Prepare(kWalk);
    walk.Bind(1, from);
    for (size_t i = 0; i < kWalkStep; ++i) {
        if (i < count) {
            walk.Bind(static_cast<int>(i) + 2, folded[i]);
        } else {
            walk.BindNull(static_cast<int>(i) + 2);
        }
    }
    *rows = WalkStepRows{};
    const int result = walk.Step();
    if (result == SQLITE_DONE) return ERROR_SUCCESS;
    if (result != SQLITE_ROW) return ErrorFromSqlite(result);
    rows->fromExists = true;
    rows->from = {.id = from, .parent = walk.Integer(1), .isVolatile = walk.Integer(0) != 0};
    int64_t parent = from;
    for (size_t i = 0; i < count; ++i) {
        const int column = 2 + 2 * static_cast<int>(i);
        if (walk.IsNull(column)) break;
        rows->levels[i] = {.id = walk.Integer(column), .parent = parent, .isVolatile = walk.Integer(column + 1) != 0};
        parent = rows->levels[i].id;
        ++rows->found;
    }
    return ERROR_SUCCESS;
}

std::vector<std::string> FoldedNames(const std::vector<Text>& names) {
    std::vector<std::string> folded;
    folded.reserve(names.size());
    for (const Text& name : names) folded.push_back(FoldedName(name));
    return folded;
}

// The walk on the store alone, in one state of it.
LONG WalkStore(Session& s, int64_t from, const std::vector<Text>& names, KeyRow* reached, size_t* depth) {
    if (names.size() > kWalkStep) {
        if (LONG error = s.HoldOneState()) return error;
    }
    const std::vector<std::string> folded = FoldedNames(names);
    *depth = 0;
    KeyRow at{.id = from};
    for (size_t first = 0;; first += kWalkStep) {
        const size_t count = std::min(kWalkStep, names.size() - first);
        WalkStepRows rows;
        if (LONG error = WalkStep(s, at.id, folded.data() + first, count, &rows)) return error;
        if (!rows.fromExists) return ERROR_KEY_DELETED;  // in one state, only the first key can be gone
        if (first == 0) at = rows.from;
        for (size_t i = 0; i < rows.found; ++i) at = rows.levels[i];
        *depth += rows.found;
        if (rows.found < count) {
            *reached = at;
            return ERROR_FILE_NOT_FOUND;
        }
        if (first + kWalkStep >= names.size()) break;
    }
    *reached = at;
    return ERROR_SUCCESS;
}

// The walk through the cache: the levels it knows, the rest from the store, which it then
// knows too.
LONG WalkCached(Session& s, ReadCache& cache, int64_t from, const std::vector<Text>& names, KeyRow* reached,
                size_t* depth) {
    const std::vector<std::string> folded = FoldedNames(names);
    *depth = 0;
    KeyRow at{.id = from};
    size_t level = 0;
    const CachedKey* key = cache.Find(from);
    if (key != nullptr && !key->exists) return ERROR_KEY_DELETED;
    if (key != nullptr && key->placed) {
        at = {.id = from, .parent = key->parent, .isVolatile = key->isVolatile};
        for (; level < names.size(); ++level) {
            const std::optional<int64_t> child = key->Child(folded[level]);
            if (!child) break;
            if (*child == 0) {
                *reached = at;
                *depth = level;
                return ERROR_FILE_NOT_FOUND;
            }
            const CachedKey* next = cache.Find(*child);
            if (next == nullptr || !next->placed) break;
            at = {.id = *child, .parent = at.id, .isVolatile = next->isVolatile};
            key = next;
        }
        if (level == names.size()) {
            *reached = at;
            *depth = level;
            return ERROR_SUCCESS;
        }
    }
    // The rest from the store, kWalkStep names to a statement, each read in the cache's state.
    for (;;) {
        const size_t count = std::min(kWalkStep, names.size() - level);
        WalkStepRows rows;
        if (LONG error = WalkStep(s, at.id, folded.data() + level, count, &rows)) return error;
        if (!s.StillCached()) return kReadAgain;
        CachedKey& start = cache.Entry(at.id);
        if (!rows.fromExists) {
            // A key the cache reached from the handle's is there in the cache's state: it
            // cannot be missing in that state.
            if (level != 0) return kReadAgain;
            start.exists = false;
            return ERROR_KEY_DELETED;
        }
        start.placed = true;
        start.parent = rows.from.parent;
        start.isVolatile = rows.from.isVolatile;
        at = rows.from;
        CachedKey* parent = &start;
        for (size_t i = 0; i < rows.found; ++i) {
            const KeyRow& child = rows.levels[i];
            parent->children[folded[level + i]] = child.id;
            cache.Charge(folded[level + i].size());
            CachedKey& entry = cache.Entry(child.id);
            entry.placed = true;
            entry.parent = child.parent;
            entry.isVolatile = child.isVolatile;
            at = child;
            parent = &entry;
        }
        level += rows.found;
        if (rows.found < count) {
            parent->children[folded[level]] = 0;
            cache.Charge(folded[level].size());
            *reached = at;
            *depth = level;
            return ERROR_FILE_NOT_FOUND;
        }
        if (level >= names.size()) {
            *reached = at;
            *depth = level;
            return ERROR_SUCCESS;
        }
    }
}

// The subkey the cache holds at index, when it holds it; an answer of its run otherwise
// (ERROR_NO_MORE_ITEMS past its end, ERROR_BADDB where it was cut short by damage).
std::optional<LONG> SubkeyFromRun(const CachedKey& key, DWORD index, SubkeyRow* subkey) {
    if (index < key.first) return std::nullopt;
    const size_t at = index - key.first;
    if (at < key.run.size()) {
        const CachedSubkey& found = key.run[at];
        subkey->name = NameFromStored(found.Name().data(), found.Name().size());
        subkey->keyClass = NameFromStored(found.Class().data(), found.Class().size());
        subkey->written = found.Written();
        return ERROR_SUCCESS;
    }
    if (at == key.run.size() && key.damagedAt == index) return ERROR_BADDB;
    if (key.toEnd && !key.damagedAt) return ERROR_NO_MORE_ITEMS;
    return std::nullopt;
}

// Reads a window of the subkeys of parent into the cache, from index on: after the run it
// holds when index goes on from it, else counted from the first.
LONG ReadRun(Session& s, ReadCache& cache, int64_t parent, DWORD index) {
    // The parent's row and the subkeys' in one statement: no row, no parent. The subkeys come
    // from the index of names in its order, each with its own row; a position the index gives
    // without a row, or out of order, is a store damaged.
    static constexpr Sql kRunFrom{
        "SELECT p.id, n.folded, n.id, c.name, c.class, c.written, c.volatile FROM keys AS p"
        " LEFT JOIN (SELECT id, folded FROM keys WHERE parent = ?1 ORDER BY folded LIMIT ?3 OFFSET ?2) AS n"
        " LEFT JOIN keys AS c ON c.id = n.id WHERE p.id = ?1 ORDER BY n.folded"};
    // From a name on (the first: after the empty name, which no subkey has), the index gives
    // the names in order by itself.
    static constexpr Sql kRunAfter{
        "SELECT p.id, n.folded, n.id, n.name, n.class, n.written, n.volatile FROM keys AS p"
        " LEFT JOIN keys AS n ON n.parent = p.id AND n.folded > ?2 WHERE p.id = ?1 ORDER BY n.folded LIMIT ?3"};
    const CachedKey* held = cache.Find(parent);
    const bool goesOn = held != nullptr && !held->run.empty() && !held->damagedAt && !held->toEnd &&
                        index == held->first + held->run.size();
    const uint32_t window = held != nullptr && held->nextWindow != 0 ? held->nextWindow : kFirstWindow;
    Statement rows = s.Prepare(goesOn || index == 0 ? kRunAfter : kRunFrom);
    rows.Bind(1, parent).Bind(3, static_cast<int64_t>(window));
    if (goesOn) {
        rows.Bind(2, held->run.back().Folded());
    } else if (index == 0) {
        rows.Bind(2, std::string_view());
    } else {
        rows.Bind(2, static_cast<int64_t>(index));
    }
    int result = rows.Step();
    if (result != SQLITE_ROW && result != SQLITE_DONE) return ErrorFromSqlite(result);
    if (!s.StillCached()) return kReadAgain;
    CachedKey& key = cache.Entry(parent);
    if (result == SQLITE_DONE) {
        key.exists = false;
        return ERROR_KEY_DELETED;
    }
    if (!goesOn) {
        key.first = index;
        key.run.clear();
        key.toEnd = false;
        key.damagedAt.reset();
    }
    key.nextWindow = std::min(window * 2, kLargestWindow);
    uint32_t read = 0;
    for (; result == SQLITE_ROW; result = rows.Step()) {
        if (rows.IsNull(2)) break;  // no subkeys there at all
        ++read;
        const auto at = static_cast<DWORD>(key.first + key.run.size());
        const std::string_view folded = rows.Bytes(1);
        if (rows.IsNull(3) || (!key.run.empty() && folded <= key.run.back().Folded())) {
            key.damagedAt = at;
            return ERROR_SUCCESS;
        }
        const int64_t id = rows.Integer(2);
        key.run.emplace_back(rows.Bytes(3), rows.Bytes(4), folded, static_cast<uint64_t>(rows.Integer(5)), id);
        cache.Charge(key.run.back().Bytes() + sizeof(CachedSubkey));
        CachedKey& child = cache.Entry(id);
        child.placed = true;
        child.parent = parent;
        child.isVolatile = rows.Integer(6) != 0;
        child.index = at;
    }
    if (result != SQLITE_ROW && result != SQLITE_DONE) return ErrorFromSqlite(result);
    if (read < window) key.toEnd = true;
    return ERROR_SUCCESS;
}

LONG SubkeyAtCached(Session& s, ReadCache& cache, int64_t parent, DWORD index, SubkeyRow* subkey) {
    if (const CachedKey* key = cache.Find(parent)) {
        if (!key->exists) return ERROR_KEY_DELETED;
        if (const std::optional<LONG> held = SubkeyFromRun(*key, index, subkey)) return *held;
    }
    if (LONG error = ReadRun(s, cache, parent, index)) return error;
    const CachedKey* key = cache.Find(parent);
    if (key == nullptr) return kReadAgain;
    return SubkeyFromRun(*key, index, subkey).value_or(ERROR_BADDB);
}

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

// The subkey at index on the store alone, one statement a step.
LONG SubkeyAtStore(Session& s, int64_t parent, DWORD index, SubkeyRow* subkey) {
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

}  // namespace

LONG MarkWritten(Session& s, int64_t id) {
    static constexpr Sql kTouch{"UPDATE keys SET written = ?1 WHERE id = ?2"};
    LONG error = s.Prepare(kTouch).Bind(1, static_cast<int64_t>(FileTimeNow())).Bind(2, id).Run();
    if (error != ERROR_SUCCESS) return error;
    return sqlite3_changes64(s.Db()) == 0 ? ERROR_KEY_DELETED : ERROR_SUCCESS;
}

LONG CreateTables(sqlite3* db, const char* schema) {
    // The schema name is one of two fixed words chosen by this layer, never outside text.
    const std::string prefix = std::string(schema) + ".";
    const std::string statements[] = {
        "CREATE TABLE IF NOT EXISTS " + prefix +
            "keys("
            " id INTEGER PRIMARY KEY AUTOINCREMENT,"  // never reused: a handle of a deleted key stays deleted
            " parent INTEGER NOT NULL,"
            " name BLOB NOT NULL,"    // UTF-16LE, as created
            " folded BLOB NOT NULL,"  // folded UTF-16BE: lookups and the enumeration order
            " class BLOB NOT NULL,"
            " volatile INTEGER NOT NULL,"
            " written INTEGER NOT NULL)",
        "CREATE UNIQUE INDEX IF NOT EXISTS " + prefix + "keys_by_name ON keys(parent, folded)",
        "CREATE TABLE IF NOT EXISTS " + prefix +
            "key_values("
            " key INTEGER NOT NULL,"
            " folded BLOB NOT NULL,"
            " name BLOB NOT NULL,"
            " type INTEGER NOT NULL,"
            " data BLOB NOT NULL,"
            " PRIMARY KEY(key, folded)) WITHOUT ROWID",
    };
    for (const std::string& statement : statements) {
        if (int result = RunOnce(db, statement.c_str())) return ErrorFromSqlite(result);
    }
    const std::string root = "INSERT OR IGNORE INTO " + prefix +
                             "keys(id, parent, name, folded, class, volatile, written)"
                             " VALUES(?1, 0, x'', x'', x'', 0, ?2)";
    return Statement(db, root.c_str()).Bind(1, kRootKey).Bind(2, static_cast<int64_t>(FileTimeNow())).Run();
}

LONG WalkPath(Session& s, int64_t from, const std::vector<Text>& names, KeyRow* reached, size_t* depth) {
    if (ReadCache* cache = s.Cache()) return WalkCached(s, *cache, from, names, reached, depth);
    return WalkStore(s, from, names, reached, depth);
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
    return MarkWritten(s, parent);
}

LONG SubkeyAt(Session& s, int64_t parent, DWORD index, SubkeyRow* subkey) {
    if (ReadCache* cache = s.Cache()) return SubkeyAtCached(s, *cache, parent, index, subkey);
    return SubkeyAtStore(s, parent, index, subkey);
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
    return MarkWritten(s, key.parent);
}

}  // namespace qor::registry
