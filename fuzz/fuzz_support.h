// Shared by the fuzz targets: a failing property aborts, so that libFuzzer keeps the input.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qor/qor.h"

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "property failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

namespace qorfuzz {

// Input bytes as UTF-16 units: each byte is the unit of the same value, except that ESC (0x1B)
// followed by two bytes gives the unit they hold, little-endian. Text stops at the first zero
// unit. Seeds stay readable text while any unit can still be reached.
inline std::vector<OLECHAR> Units(const uint8_t* data, size_t size) {
    std::vector<OLECHAR> units;
    for (size_t i = 0; i < size; ++i) {
        unsigned unit = data[i];
        if (unit == 0x1B && i + 2 < size) {
            unit = data[i + 1] | (unsigned{data[i + 2]} << 8);
            i += 2;
        }
        if (unit == 0) break;
        units.push_back(static_cast<OLECHAR>(unit));
    }
    return units;
}

inline bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// What an out identifier holds before a call that must not write it on failure.
inline constexpr GUID kUntouched = {0xA5A5A5A5, 0xA5A5, 0xA5A5, {0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5}};

}  // namespace qorfuzz
