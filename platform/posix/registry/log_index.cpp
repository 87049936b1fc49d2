#include "log_index.h"

#include <cstring>

namespace qor::registry {

namespace {

// The database's unit of shared memory for the index, of which the header begins the first.
constexpr int kIndexRegion = 32768;
constexpr size_t kHeaderWords = 12;
constexpr size_t kInitialisedByte = 12;  // nonzero once a header was written

}  // namespace

bool LogIndex::Attach(sqlite3* db) {
    header_ = nullptr;
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || file == nullptr) return false;
    const sqlite3_io_methods* methods = file->pMethods;
    if (methods == nullptr || methods->iVersion < 2 || methods->xShmMap == nullptr) return false;
    // The region the database mapped already, never a new one (nothing is extended): the same
    // call the database makes at the start of each read transaction. A read-only index answers
    // SQLITE_READONLY when the database trusts it, SQLITE_READONLY_CANTINIT when it does not.
    volatile void* region = nullptr;
    const int result = methods->xShmMap(file, 0, kIndexRegion, 0, &region);
    if ((result != SQLITE_OK && result != SQLITE_READONLY) || region == nullptr) return false;
    header_ = static_cast<const volatile uint32_t*>(region);
    return true;
}

bool LogIndex::Read(StoreVersion* version) const {
    if (header_ == nullptr) return false;
    // Each word read with acquire order, so that no read of the second copy comes before a read
    // of the first.
    std::array<uint32_t, kHeaderWords> first{}, second{};
    for (size_t i = 0; i < kHeaderWords; ++i) first[i] = __atomic_load_n(&header_[i], __ATOMIC_ACQUIRE);
    for (size_t i = 0; i < kHeaderWords; ++i) second[i] = __atomic_load_n(&header_[kHeaderWords + i], __ATOMIC_ACQUIRE);
    if (first != second) return false;
    unsigned char bytes[sizeof first];
    std::memcpy(bytes, first.data(), sizeof bytes);
    if (bytes[kInitialisedByte] == 0) return false;
    version->words = first;
    return true;
}

}  // namespace qor::registry
