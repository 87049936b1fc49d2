// A reference count whose every change is one atomic step. The before and after values of that
// very step go to the trace hook, so two threads never print the same "from" count.
#pragma once

#include <atomic>
#include <cstdint>

namespace qor {

class RefCount {
public:
    // Adds one and returns the new count; hook(before, after) sees this step's values.
    template <typename Hook>
    int32_t Add(Hook&& hook) {
        const int32_t before = count_.fetch_add(1, std::memory_order_relaxed);
        hook(before, before + 1);
        return before + 1;
    }
    int32_t Add() {
        return Add([](int32_t, int32_t) {});
    }

    // Takes one away and returns the new count; the caller destroys the object when it is 0 or
    // less. The step orders every earlier use of the object before its destruction.
    template <typename Hook>
    int32_t Remove(Hook&& hook) {
        const int32_t before = count_.fetch_sub(1, std::memory_order_acq_rel);
        hook(before, before - 1);
        return before - 1;
    }
    int32_t Remove() {
        return Remove([](int32_t, int32_t) {});
    }

    int32_t Value() const { return count_.load(std::memory_order_acquire); }

private:
    std::atomic<int32_t> count_{0};
};

}  // namespace qor
