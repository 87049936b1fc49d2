// What this process read of the store, kept while the store is exactly as it was when it was
// read, so that reads repeated meanwhile cost no round trip to the database. It holds one state
// of the store: every entry was read in the state its version names, and the whole is
// forgotten as soon as the store is found at another version. What it does not know it does
// not guess: a miss goes to the database, and what comes back is kept if it was read in the
// same state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "log_index.h"
#include "names.h"
#include "qor/platform.h"

namespace qor::registry {

struct CachedSubkey {
    Text name;
    Text keyClass;
    uint64_t written = 0;
    std::string folded;  // as the index of names orders it
    int64_t id = 0;
};

struct CachedValue {
    DWORD type = REG_NONE;
    std::string data;
};

struct CachedKey {
    bool exists = true;
    // Its parent and whether it is volatile, once read.
    bool placed = false;
    int64_t parent = 0;
    bool isVolatile = false;
    // Where it stands among its parent's subkeys, when it was found in a run of them.
    std::optional<DWORD> index;

    // Subkeys looked up by folded name: the subkey's id, 0 when there is none of that name.
    std::unordered_map<std::string, int64_t> children;

    // A run of the subkeys in the platform's order, from index `first` on; `toEnd` when it
    // reaches the last. A run cut short by damage ends before `damagedAt`.
    DWORD first = 0;
    std::vector<CachedSubkey> run;
    bool toEnd = false;
    std::optional<DWORD> damagedAt;
    uint32_t nextWindow = 0;  // how many subkeys the next read of the run asks for

    // Values looked up by folded name (nullopt: no value of that name); `allValues` when every
    // value of the key is here. The key's values were read with those of the subkeys before
    // it (`readAhead`), or by themselves (`valuesRead`).
    std::unordered_map<std::string, std::optional<CachedValue>> values;
    bool allValues = false;
    bool readAhead = false;
    bool valuesRead = false;
};

class ReadCache {
public:
    // Keeps what is held when the store is still at version (and it has not outgrown its
    // memory), else forgets it and starts again at version.
    void Keep(const StoreVersion& version);
    void Clear();

    CachedKey* Find(int64_t id);
    // The entry of key id, made (knowing nothing yet) when there is none.
    CachedKey& Entry(int64_t id);
    // Counts bytes held, for the bound on its memory.
    void Charge(size_t bytes) { bytes_ += bytes; }

private:
    static constexpr size_t kMaxBytes = 64u << 20;
    std::optional<StoreVersion> version_;
    std::unordered_map<int64_t, CachedKey> keys_;
    size_t bytes_ = 0;
};

}  // namespace qor::registry
