// What this process read of the store, kept while the store is exactly as it was when it was
// read, so that reads repeated meanwhile cost no round trip to the database. It holds one state
// of the store: every entry was read in the state its version names, and the whole is
// forgotten as soon as the store is found at another version. What it does not know it does
// not guess: a miss goes to the database, and what comes back is kept if it was read in the
// same state. Names and bytes are kept as the store keeps them, a few allocations a key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "log_index.h"
#include "qor/platform.h"

namespace qor::registry {

// A subkey of a run: its name, class and folded name as the store keeps them, in one buffer.
class CachedSubkey {
public:
    CachedSubkey(std::string_view name, std::string_view keyClass, std::string_view folded, uint64_t written, int64_t id);
    std::string_view Name() const { return std::string_view(bytes_).substr(0, nameSize_); }
    std::string_view Class() const { return std::string_view(bytes_).substr(nameSize_, classSize_); }
    std::string_view Folded() const { return std::string_view(bytes_).substr(nameSize_ + classSize_); }
    uint64_t Written() const { return written_; }
    int64_t Id() const { return id_; }
    size_t Bytes() const { return bytes_.size(); }

private:
    std::string bytes_;
    size_t nameSize_;
    size_t classSize_;
    uint64_t written_;
    int64_t id_;
};

// The values of a key the cache knows, and the names it knows the key has no value of: in the
// order of their folded names, their bytes in one buffer.
class CachedValues {
public:
    struct Found {
        bool present;
        DWORD type;
        std::string_view data;
    };
    std::optional<Found> Find(std::string_view folded) const;
    // What the store holds under folded: a value, or (present false) none. Bytes held more.
    size_t Add(std::string_view folded, bool present, DWORD type, std::string_view data);

private:
    struct Slot {
        size_t at;
        size_t foldedSize;
        size_t dataSize;
        DWORD type;
        bool present;
    };
    std::string_view FoldedOf(const Slot& slot) const { return std::string_view(bytes_).substr(slot.at, slot.foldedSize); }
    std::vector<Slot> slots_;
    std::string bytes_;
};

struct CachedKey {
    bool exists = true;
    // Its parent and whether it is volatile, once read.
    bool placed = false;
    int64_t parent = 0;
    bool isVolatile = false;
    // Where it stands among its parent's subkeys, when it was found in a run of them.
    std::optional<DWORD> index;

    // A run of the subkeys in the platform's order (each name after the one before), from
    // index `first` on; `toEnd` when it reaches the last. A run cut short by damage ends before
    // `damagedAt`.
    DWORD first = 0;
    std::vector<CachedSubkey> run;
    bool toEnd = false;
    std::optional<DWORD> damagedAt;
    uint32_t nextWindow = 0;  // how many subkeys the next read of the run asks for
    // Subkeys looked up by folded name outside the run: the subkey's id, 0 when there is none.
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    std::unordered_map<std::string, int64_t, NameHash, std::equal_to<>> children;

    // The subkey of that folded name: its id, 0 when there is none, nullopt when not known.
    std::optional<int64_t> Child(std::string_view folded) const;

    CachedValues values;
    // Every value of the key is in values.
    bool allValues = false;
    // The key's values were read with those of the subkeys before it (readAhead), or by
    // themselves (valuesRead).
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
