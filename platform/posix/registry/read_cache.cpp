#include "read_cache.h"

namespace qor::registry {

namespace {

// What a map entry costs besides its bytes, roughly: enough to bound the whole, not to count it.
constexpr size_t kEntryOverhead = 64;

}  // namespace

void ReadCache::Keep(const StoreVersion& version) {
    if (version_ == version && bytes_ <= kMaxBytes) return;
    Clear();
    version_ = version;
}

void ReadCache::Clear() {
    keys_.clear();
    version_.reset();
    bytes_ = 0;
}

CachedKey* ReadCache::Find(int64_t id) {
    const auto found = keys_.find(id);
    return found == keys_.end() ? nullptr : &found->second;
}

CachedKey& ReadCache::Entry(int64_t id) {
    const auto [entry, made] = keys_.try_emplace(id);
    if (made) bytes_ += sizeof(CachedKey) + kEntryOverhead;
    return entry->second;
}

}  // namespace qor::registry
