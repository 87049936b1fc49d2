// Where the connection's enumerations of subkeys last stood. A client reads index 0, 1, 2, ...
// of one key; with the name found at index i at hand, the subkey at i + 1 is the next name in
// the key's order, one seek in the index of names instead of counting i + 1 names again. A
// position is trusted only while the store is exactly as it was when the position was found.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "qor/platform.h"

namespace qor::registry {

// What the connection knows of the store's state: commits of other connections (the
// database's data version) and the changes of its own. Equal stamps, same subkeys.
struct StoreStamp {
    int64_t othersCommits = -1;
    int64_t ownChanges = -1;
    bool operator==(const StoreStamp&) const = default;
};

class ScanPositions {
public:
    // The folded name of the subkey at index - 1 of parent, when the store is as it was when
    // that position was found; null otherwise.
    const std::string* Before(int64_t parent, DWORD index, const StoreStamp& now);
    void Remember(int64_t parent, DWORD index, std::string_view folded, const StoreStamp& now);
    void Clear();

private:
    struct Position {
        int64_t parent = 0;  // 0: unused
        DWORD index = 0;
        std::string folded;
        StoreStamp stamp;
        uint64_t used = 0;
    };
    // A few scans at once, of one key or of several (threads sharing the connection).
    static constexpr size_t kPositions = 8;
    std::array<Position, kPositions> positions_;
    uint64_t clock_ = 0;
};

}  // namespace qor::registry
