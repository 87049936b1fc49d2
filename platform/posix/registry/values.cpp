#include "values.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "keys.h"

namespace qor::registry {

namespace {

// A key's values are read together, as many as this in one statement; a key of more has the
// rest read one by one.
constexpr int64_t kValuesAtOnce = 64;
// Reading a value of a key found in a scan reads the values of the subkeys after it too, as
// many keys as this (the scan goes on to them next).
constexpr size_t kKeysAhead = 64;
void Keep(ReadCache& cache, CachedKey& key, std::string_view folded, DWORD type, std::string_view data) {
    cache.Charge(key.values.Add(folded, true, type, data));
}

// The value as the cache holds it; nullopt when it does not know.
std::optional<LONG> FromCache(const CachedKey& key, const std::string& folded, DWORD* type, std::string* data) {
    if (!key.exists) return ERROR_KEY_DELETED;
    const std::optional<CachedValues::Found> found = key.values.Find(folded);
    if (!found) {
        if (key.allValues) return ERROR_FILE_NOT_FOUND;
        return std::nullopt;
    }
    if (!found->present) return ERROR_FILE_NOT_FOUND;
    *type = found->type;
    data->assign(found->data);
    return ERROR_SUCCESS;
}

// The values of the subkeys of key's parent from key on, as far as the cache holds the
// parent's run, in one statement. Keys whose values come whole are known whole.
LONG ReadValuesAhead(Session& s, ReadCache& cache, const CachedKey& key, int64_t id) {
    static constexpr Sql kAhead{
        "SELECT n.id, v.folded, v.type, v.data FROM"
        " (SELECT id FROM keys WHERE parent = ?1 AND folded >= ?2 AND folded <= ?3) AS n"
        " LEFT JOIN key_values AS v ON v.key = n.id LIMIT ?4"};
    const CachedKey* parent = cache.Find(key.parent);
    if (parent == nullptr || !key.index || *key.index < parent->first) return ERROR_SUCCESS;
    const size_t at = *key.index - parent->first;
    if (at >= parent->run.size() || parent->run[at].Id() != id) return ERROR_SUCCESS;
    const size_t last = std::min(parent->run.size(), at + kKeysAhead) - 1;
    const int64_t limit = static_cast<int64_t>(last - at + 1) * 16 + 1;
    Statement rows = s.Prepare(kAhead);
    rows.Bind(1, key.parent).Bind(2, parent->run[at].Folded()).Bind(3, parent->run[last].Folded()).Bind(4, limit);
    int result = rows.Step();
    if (result != SQLITE_ROW && result != SQLITE_DONE) return ErrorFromSqlite(result);
    if (!s.StillCached()) return kReadAgain;
    cache.Entry(id).readAhead = true;
    std::vector<CachedKey*> seen;
    int64_t count = 0;
    for (; result == SQLITE_ROW; result = rows.Step()) {
        ++count;
        CachedKey& entry = cache.Entry(rows.Integer(0));
        if (seen.empty() || seen.back() != &entry) seen.push_back(&entry);
        entry.readAhead = true;
        if (!rows.IsNull(1)) Keep(cache, entry, rows.Bytes(1), static_cast<DWORD>(rows.Integer(2)), rows.Bytes(3));
    }
    if (result != SQLITE_DONE) return ErrorFromSqlite(result);
    // Rows cut off at the limit may have left some key's values out: then none is known whole.
    if (count < limit) {
        for (CachedKey* entry : seen) entry->allValues = true;
    }
    return ERROR_SUCCESS;
}

// The key's values, as many as are read at once, and whether the key exists, in one statement.
LONG ReadKeyValues(Session& s, ReadCache& cache, int64_t id) {
    static constexpr Sql kValues{
        "SELECT k.id, v.folded, v.type, v.data FROM keys AS k LEFT JOIN key_values AS v ON v.key = k.id"
        " WHERE k.id = ?1 LIMIT ?2"};
    Statement rows = s.Prepare(kValues);
    int result = rows.Bind(1, id).Bind(2, kValuesAtOnce + 1).Step();
    if (result != SQLITE_ROW && result != SQLITE_DONE) return ErrorFromSqlite(result);
    if (!s.StillCached()) return kReadAgain;
    CachedKey& key = cache.Entry(id);
    key.valuesRead = true;
    if (result == SQLITE_DONE) {
        key.exists = false;
        return ERROR_SUCCESS;
    }
    int64_t count = 0;
    for (; result == SQLITE_ROW; result = rows.Step()) {
        ++count;
        if (!rows.IsNull(1)) Keep(cache, key, rows.Bytes(1), static_cast<DWORD>(rows.Integer(2)), rows.Bytes(3));
    }
    if (result != SQLITE_DONE) return ErrorFromSqlite(result);
    key.allValues = count <= kValuesAtOnce;
    return ERROR_SUCCESS;
}

// The key and its value in one statement: one state of the store, without a transaction.
struct OneValue {
    bool keyExists = false;
    bool found = false;
};

LONG ReadOneValue(Session& s, int64_t key, const std::string& folded, DWORD* type, std::string* data, OneValue* got) {
    static constexpr Sql kLoad{
        "SELECT v.type, v.data FROM keys AS k LEFT JOIN key_values AS v ON v.key = k.id AND v.folded = ?2"
        " WHERE k.id = ?1"};
    Statement load = s.Prepare(kLoad);
    const int result = load.Bind(1, key).Bind(2, folded).Step();
    *got = OneValue{};
    if (result == SQLITE_DONE) return ERROR_SUCCESS;
    if (result != SQLITE_ROW) return ErrorFromSqlite(result);
    got->keyExists = true;
    if (load.IsNull(0)) return ERROR_SUCCESS;
    got->found = true;
    *type = static_cast<DWORD>(load.Integer(0));
    data->assign(load.Bytes(1));
    return ERROR_SUCCESS;
}

LONG Answer(const OneValue& got) {
    if (!got.keyExists) return ERROR_KEY_DELETED;
    return got.found ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

LONG LoadCached(Session& s, ReadCache& cache, int64_t id, const std::string& folded, DWORD* type, std::string* data) {
    const CachedKey* key = cache.Find(id);
    if (key != nullptr) {
        if (const std::optional<LONG> held = FromCache(*key, folded, type, data)) return *held;
        // A key found in a scan: the scan reads the values of the keys after it next.
        if (key->placed && key->index && !key->readAhead) {
            if (LONG error = ReadValuesAhead(s, cache, *key, id)) return error;
            if (const std::optional<LONG> held = FromCache(*key, folded, type, data)) return *held;
        }
    }
    if (key == nullptr || !key->valuesRead) {
        if (LONG error = ReadKeyValues(s, cache, id)) return error;
        key = cache.Find(id);
        if (key == nullptr) return kReadAgain;
        if (const std::optional<LONG> held = FromCache(*key, folded, type, data)) return *held;
    }
    // A key of more values than are read at once: this one alone.
    OneValue got;
    if (LONG error = ReadOneValue(s, id, folded, type, data, &got)) return error;
    if (!s.StillCached()) return kReadAgain;
    CachedKey& entry = cache.Entry(id);
    if (!got.keyExists) {
        entry.exists = false;
    } else if (got.found) {
        Keep(cache, entry, folded, *type, *data);
    } else {
        cache.Charge(entry.values.Add(folded, false, REG_NONE, {}));
    }
    return Answer(got);
}

}  // namespace

LONG LoadValue(Session& s, int64_t key, const Text& name, DWORD* type, std::string* data) {
    const std::string folded = FoldedName(name);
    if (ReadCache* cache = s.Cache()) return LoadCached(s, *cache, key, folded, type, data);
    OneValue got;
    if (LONG error = ReadOneValue(s, key, folded, type, data, &got)) return error;
    return Answer(got);
}

LONG StoreValue(Session& s, int64_t key, const Text& name, DWORD type, std::string_view data) {
    // Marking the key written finds out whether it is still there.
    if (LONG error = MarkWritten(s, key)) return error;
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
