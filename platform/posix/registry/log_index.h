// How this process tells that the store is exactly as it was, without a read transaction: the
// header of the write-ahead log's index, which the database keeps in memory shared by every
// process using the store. A writer rewrites it in its commit, under the store's write lock, and
// a commit becomes visible to readers only through it: a reader's transaction reads the state
// the header names. So while the header is unchanged, no commit has become visible since, of
// this process or another; and a writer killed before it rewrote the header has committed
// nothing any reader can see. A change counter kept apart from the database would need a bump
// after the commit, which a writer killed in between would never make.
#pragma once

#include <sqlite3.h>

#include <array>
#include <cstdint>

namespace qor::registry {

// The header as it stood: it names a committed state of the store, and names it once (its
// change counter, the number of frames and the salt of each new log only ever move on).
struct StoreVersion {
    std::array<uint32_t, 12> words{};
    bool operator==(const StoreVersion&) const = default;
};

class LogIndex {
public:
    // Finds the index of the connection's store. Only an index the database keeps in step with
    // every writer serves: one this process may write, or one it maps read-only while it holds
    // it open beside a writer (the database then keeps it from being started afresh under it).
    // An index the database does not trust (read-only, and no writer holding it when the
    // connection opened it) is not used; Attach may be tried again at a later call. db must be
    // kept with a write-ahead log and have read once, so that the database has its index open.
    bool Attach(sqlite3* db);
    void Detach() { header_ = nullptr; }
    bool Attached() const { return header_ != nullptr; }

    // The store's version now; false while it cannot be told: a writer is rewriting the header,
    // or the index is being built again.
    bool Read(StoreVersion* version) const;

private:
    // The index's first words: two copies of the header, which writers write second copy first
    // and readers read first copy first, so that equal copies are one whole header.
    const volatile uint32_t* header_ = nullptr;
};

}  // namespace qor::registry
