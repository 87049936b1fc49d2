#include "scan.h"

namespace qor::registry {

const std::string* ScanPositions::Before(int64_t parent, DWORD index, const StoreStamp& now) {
    if (index == 0) return nullptr;
    for (Position& p : positions_) {
        if (p.parent != parent || p.index != index - 1 || !(p.stamp == now)) continue;
        p.used = ++clock_;
        return &p.folded;
    }
    return nullptr;
}

void ScanPositions::Remember(int64_t parent, DWORD index, std::string_view folded, const StoreStamp& now) {
    // The scan moving on takes the place it moved from; else a place no scan can use any
    // more, else the one used longest ago.
    Position* slot = nullptr;
    for (Position& p : positions_) {
        if (p.parent == parent && (p.index + 1 == index || p.index == index)) {
            slot = &p;
            break;
        }
    }
    for (Position& p : positions_) {
        if (slot != nullptr) break;
        if (p.parent == 0 || !(p.stamp == now)) slot = &p;
    }
    if (slot == nullptr) {
        slot = &positions_[0];
        for (Position& p : positions_) {
            if (p.used < slot->used) slot = &p;
        }
    }
    slot->parent = parent;
    slot->index = index;
    slot->folded.assign(folded);
    slot->stamp = now;
    slot->used = ++clock_;
}

void ScanPositions::Clear() { positions_ = {}; }

}  // namespace qor::registry
