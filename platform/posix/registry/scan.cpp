#include "scan.h"

namespace qor::registry {

const ScanPosition* ScanPositions::Before(int64_t parent, DWORD index) {
    if (index == 0) return nullptr;
    for (ScanPosition& p : positions_) {
        if (p.parent != parent || p.index != index - 1) continue;
        p.used = ++clock_;
        return &p;
    }
    return nullptr;
}

void ScanPositions::Remember(int64_t parent, DWORD index, std::string_view folded, const StoreStamp& stamp) {
    // The scan moving on takes the place it moved from; else a place no scan can use any
    // more, else the one used longest ago.
    ScanPosition* slot = nullptr;
    for (ScanPosition& p : positions_) {
        if (p.parent == parent && (p.index + 1 == index || p.index == index)) {
            slot = &p;
            break;
        }
    }
    for (ScanPosition& p : positions_) {
        if (slot != nullptr) break;
        if (p.parent == 0 || !(p.stamp == stamp)) slot = &p;
    }
    if (slot == nullptr) {
        slot = &positions_[0];
        for (ScanPosition& p : positions_) {
            if (p.used < slot->used) slot = &p;
        }
    }
    slot->parent = parent;
    slot->index = index;
    slot->folded.assign(folded);
    slot->stamp = stamp;
    slot->used = ++clock_;
}

void ScanPositions::Clear() { positions_ = {}; }

}  // namespace qor::registry
