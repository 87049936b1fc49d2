/*
 * Holds keys, subkeys and values read from one state of the store. Keep has to run before lookups,
 * as it alone compares versions; Find and Entry then reach a key's entry, whose Child and values
 * tell a known absence from something not known. Memory is an estimate: Entry counts a new key
 * itself, and the rest counts only once passed to Charge.
 */
#include "read_cache.h"

#include <algorithm>

namespace qor::registry {

namespace {

// What an entry costs besides its bytes, roughly: enough to bound the whole, not to count it.
constexpr size_t kEntryOverhead = 64;

}  // namespace

CachedSubkey::CachedSubkey(std::string_view name, std::string_view keyClass, std::string_view folded, uint64_t written,
                           int64_t id)
    : nameSize_(name.size()), classSize_(keyClass.size()), written_(written), id_(id) {
    bytes_.reserve(name.size() + keyClass.size() + folded.size());
    bytes_.append(name).append(keyClass).append(folded);
}

std::optional<CachedValues::Found> CachedValues::Find(std::string_view folded) const {
    const auto at = std::lower_bound(slots_.begin(), slots_.end(), folded,
                                     [this](const Slot& slot, std::string_view name) { return FoldedOf(slot) < name; });
    if (at == slots_.end() || FoldedOf(*at) != folded) return std::nullopt;
    // The view points into bytes_, so it is good only until the next Add.
    return Found{at->present, at->type, std::string_view(bytes_).substr(at->at + at->foldedSize, at->dataSize)};
}

// The first answer for a name stands: a repeat adds nothing and returns 0, so its bytes are not
// counted twice.
size_t CachedValues::Add(std::string_view folded, bool present, DWORD type, std::string_view data) {
    const auto at = std::lower_bound(slots_.begin(), slots_.end(), folded,
                                     [this](const Slot& slot, std::string_view name) { return FoldedOf(slot) < name; });
    if (at != slots_.end() && FoldedOf(*at) == folded) return 0;
    const Slot slot{bytes_.size(), folded.size(), data.size(), type, present};
    slots_.insert(at, slot);
    bytes_.append(folded).append(data);
    return folded.size() + data.size() + sizeof(Slot);
}

// With first at 5 and a run of b and d, c is known to be missing, but a and e are not known: a may
// stand before index 5, and e after the run unless that reached the end undamaged.
std::optional<int64_t> CachedKey::Child(std::string_view folded) const {
    if (const auto found = children.find(folded); found != children.end()) return found->second;
    const auto at = std::lower_bound(run.begin(), run.end(), folded,
                                     [](const CachedSubkey& subkey, std::string_view name) { return subkey.Folded() < name; });
    if (at != run.end() && at->Folded() == folded) return at->Id();
    // Not in the run: none of that name where the run covers every name.
    const bool afterStart = at != run.begin() || first == 0;
    const bool beforeEnd = at != run.end() || (toEnd && !damagedAt);
    if (afterStart && beforeEnd) return int64_t{0};
    return std::nullopt;
}

void ReadCache::Keep(const StoreVersion& version) {
    // Outgrowing the bound drops everything even at the same version, and pointers from Find and
    // Entry end with it.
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
