// Where the connection's enumerations of subkeys last stood. A client reads index 0, 1, 2, ...
// of one key; with the name found at index i at hand, the subkey at i + 1 is the next name in
// the key's order, one seek in the index of names instead of counting i + 1 names again. A
// position is trusted only while the store is exactly as it was when the position was found.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "qor/platform.h"

namespace qor::registry {

// The store's state as the connection reads it: the database's data version, which changes
// with every commit, this connection's own or another's, in this process or another.
struct StoreStamp {
    uint32_t dataVersion = 0;
    bool operator==(const StoreStamp&) const = default;
};

struct ScanPosition {
    int64_t parent = 0;  // 0: unused
    DWORD index = 0;
    std::string folded;  // the name at index, as the index of names orders it
    StoreStamp stamp;    // the state it was found in
    uint64_t used = 0;
};

class ScanPositions {
public:
    // The position of the subkey at index - 1 of parent, whatever state it was found in.
    const ScanPosition* Before(int64_t parent, DWORD index);
    void Remember(int64_t parent, DWORD index, std::string_view folded, const StoreStamp& stamp);
    void Clear();

private:
    // A few scans at once, of one key or of several (threads sharing the connection).
    static constexpr size_t kPositions = 8;
    std::array<ScanPosition, kPositions> positions_;
    uint64_t clock_ = 0;
};

}  // namespace qor::registry
