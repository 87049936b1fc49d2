// The C runtime's conversions over 16-bit text, as both builds must perform them: the real
// runtime on Windows, the POSIX layer's emulation elsewhere.
#include <gtest/gtest.h>

#include "qor/qor.h"
#include "test_allocator.h"

namespace {

TEST(WideToNarrow, MapsSingleByteUnitsAndStopsAtTheFirstOtherUnit) {
    char out[16];
    std::memset(out, '#', sizeof out);
    const OLECHAR latin[] = {'a', 0xE9, 0xFF, 0};
    EXPECT_EQ(3u, QorWideToNarrow(out, latin, sizeof out));
    EXPECT_EQ('a', out[0]);
    EXPECT_EQ(static_cast<char>(0xE9), out[1]);
    EXPECT_EQ(static_cast<char>(0xFF), out[2]);
    EXPECT_EQ(0, out[3]);

    const OLECHAR wide[] = {'a', 'b', 0x20AC, 'c', 0};
    EXPECT_EQ(static_cast<size_t>(-1), QorWideToNarrow(out, wide, sizeof out));
    EXPECT_EQ('a', out[0]);
    EXPECT_EQ('b', out[1]);
}

TEST(WideToNarrow, WritesAtMostMaxBytesAndNoTerminatorWhenFull) {
    char out[8];
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(3u, QorWideToNarrow(out, OLESTR("abcdef"), 3));
    EXPECT_EQ(0, std::memcmp(out, "abc#", 4));
    EXPECT_EQ(6u, QorWideToNarrow(nullptr, OLESTR("abcdef"), 0));  // the length it would need
}

TEST(NarrowToWide, MapsEveryByteToTheUnitOfTheSameValue) {
    OLECHAR out[8];
    const char text[] = {'x', static_cast<char>(0xE9), static_cast<char>(0x80), 0};
    EXPECT_EQ(3u, QorNarrowToWide(out, text, 8));
    EXPECT_EQ(OLECHAR('x'), out[0]);
    EXPECT_EQ(OLECHAR(0xE9), out[1]);
    EXPECT_EQ(OLECHAR(0x80), out[2]);
    EXPECT_EQ(OLECHAR(0), out[3]);
    EXPECT_EQ(2u, QorNarrowToWide(out, "yz", 2));
}

TEST(WideToLong, ReadsBaseTenWithTheRangeOfA32BitLong) {
    const struct {
        const char* text;
        LONG value;
    } cases[] = {
        {"1000", 1000},        {"  \t1000", 1000},    {"+1000", 1000},           {"-1000", -1000},
        {"1000abc", 1000},     {"abc", 0},            {"", 0},                   {"0x10", 0},
        {"2147483647", 2147483647}, {"2147483648", 2147483647}, {"4294968296", 2147483647},
        {"-2147483648", INT32_MIN}, {"-99999999999", INT32_MIN}, {"00001000", 1000}, {"- 5", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value, static_cast<LONG>(QorWideToLong(qortest::Ole(c.text).c_str()))) << "[" << c.text << "]";
    }
}

}  // namespace
