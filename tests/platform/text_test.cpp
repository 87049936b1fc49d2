// The C runtime's conversions over 16-bit text, as both builds must perform them: the real
// runtime on Windows, the POSIX layer's emulation elsewhere. The runtime's default "C" locale is
// not the ANSI code page of the registry's narrow calls: it takes bytes 0x80-0xFF as the units
// of the same value (0x80 is U+0080, not the euro sign) and has no byte for a unit above 0xFF.
#include <gtest/gtest.h>

#include <cerrno>

#include "ole_text.h"
#include "qor/qor.h"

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

TEST(WideToNarrow, EveryUnitUpTo0xFFIsTheByteOfTheSameValue) {
    for (unsigned unit = 1; unit <= 0xFF; ++unit) {
        const OLECHAR text[] = {static_cast<OLECHAR>(unit), 0};
        char out[4] = {'#', '#', '#', '#'};
        ASSERT_EQ(1u, QorWideToNarrow(out, text, sizeof out)) << "U+" << std::hex << unit;
        EXPECT_EQ(unit, static_cast<unsigned char>(out[0])) << "U+" << std::hex << unit;
        EXPECT_EQ(0, out[1]);
    }
}

TEST(WideToNarrow, AUnitAbove0xFFFailsAfterWritingWhatCameBefore) {
    for (OLECHAR unit : {0x0100, 0x0152, 0x20AC, 0x4E2D, 0xD800, 0xFFFF}) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<unsigned>(unit));
        const OLECHAR text[] = {'a', unit, 'b', 0};
        char out[8];
        std::memset(out, '#', sizeof out);
        errno = 0;
        EXPECT_EQ(static_cast<size_t>(-1), QorWideToNarrow(out, text, sizeof out));
        EXPECT_EQ(EILSEQ, errno);
        EXPECT_EQ(0, std::memcmp(out, "a###", 4)) << "no best fit, no default character, nothing after";
    }
    // Stopping at max before the unit is no failure.
    const OLECHAR text[] = {'a', 'b', 0x20AC, 0};
    char out[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(2u, QorWideToNarrow(out, text, 2));
    EXPECT_EQ(0, std::memcmp(out, "ab##", 4));
}

TEST(WideToNarrow, CountingWithoutABufferTakesEveryUnitAsOneByte) {
    // Only converting refuses a unit above 0xFF; the length query counts it like any other.
    const OLECHAR text[] = {'a', 0x0100, 0x20AC, 'b', 0};
    EXPECT_EQ(4u, QorWideToNarrow(nullptr, text, 0));
    const OLECHAR euro[] = {0x20AC, 0};
    EXPECT_EQ(1u, QorWideToNarrow(nullptr, euro, 100));
}

TEST(NarrowToWide, EveryByteIsTheUnitOfTheSameValue) {
    for (unsigned byte = 1; byte <= 0xFF; ++byte) {
        const char text[] = {static_cast<char>(byte), 0};
        OLECHAR out[3] = {0x2323, 0x2323, 0x2323};
        ASSERT_EQ(1u, QorNarrowToWide(out, text, 3)) << "byte 0x" << std::hex << byte;
        EXPECT_EQ(byte, static_cast<unsigned>(out[0])) << "byte 0x" << std::hex << byte;
        EXPECT_EQ(OLECHAR(0), out[1]);
    }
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
