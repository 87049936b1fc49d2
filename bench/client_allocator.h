// The allocator the benchmarks hand to the system as its client: the counting allocator the tests
// use as well, so a case can show that what the system makes for the client is given back.
#pragma once

#include "counting_allocator.h"

namespace qorbench {

// The client's allocator of every System Manager the benchmarks connect. Never given up: the
// count starts with the benchmarks' own reference.
inline qortest::CountingAllocator& Allocator() {
    static qortest::CountingAllocator allocator;
    return allocator;
}

}  // namespace qorbench
