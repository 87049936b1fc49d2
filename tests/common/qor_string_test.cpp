// The qor string: one block of 2n + 6 bytes, laid out as the platform's automation string.
#include <gtest/gtest.h>

#include <vector>

#include "counting_allocator.h"
#include "ole_text.h"
#include "qor/qor.h"

namespace {

// Copies the whole block around a string, whether a qor string or a BSTR. The pointer handed out
// is to the text, so the block starts 4 bytes earlier, at the length word, and ends 2 bytes past
// the text, after the terminator. The units must be the string's real length, because a larger
// number reads beyond the block.
std::vector<unsigned char> BlockBytes(const OLECHAR* s, size_t units) {
    const auto* start = reinterpret_cast<const unsigned char*>(s) - 4;
    return {start, start + 2 * units + 6};
}

struct LayoutCase {
    const char* name;
    std::basic_string<OLECHAR> text;
};

class QorStringLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(QorStringLayout, MatchesTheAutomationStringByteForByte) {
    const auto& text = GetParam().text;
    qortest::CountingAllocator allocator;
    OLECHAR* s = nullptr;
    ASSERT_EQ(S_OK, QOR_CREATE_STRING(&allocator, text.c_str(), &s));
    ASSERT_NE(nullptr, s);
    // The allocator knows the block by its start, not by the text pointer, hence the step back of
    // 4 bytes.
    EXPECT_EQ(2 * text.size() + 6, allocator.GetSize(reinterpret_cast<unsigned char*>(s) - 4));
    EXPECT_EQ(text.size(), QOR_GET_STRING_CHAR_COUNT(s));

    BSTR reference = SysAllocString(text.c_str());
    ASSERT_NE(nullptr, reference);
    // SysStringByteLen counts bytes while the qor count is in 16-bit units, so the latter is
    // doubled.
    EXPECT_EQ(SysStringByteLen(reference), 2 * QOR_GET_STRING_CHAR_COUNT(s));
    EXPECT_EQ(BlockBytes(reference, text.size()), BlockBytes(s, text.size()));
    SysFreeString(reference);

    QOR_FREE_STRING(&allocator, s);
    EXPECT_EQ(0, allocator.LiveBlocks());
}

// BeyondLatin1 has five units, as the surrogate pair 0xD83D 0xDE00 counts as two, which makes a
// block of 2 * 5 + 6 = 16 bytes.
INSTANTIATE_TEST_SUITE_P(Texts, QorStringLayout,
                         testing::Values(LayoutCase{"Empty", qortest::Ole("")},
                                         LayoutCase{"HelloWorld", qortest::Ole("hello world")},
                                         LayoutCase{"BeyondLatin1", {0x20AC, 0x00E9, 0xD83D, 0xDE00, 0x0041}}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(QorString, EmptyTextIsASixByteBlock) {
    qortest::CountingAllocator allocator;
    OLECHAR* s = nullptr;
    ASSERT_EQ(S_OK, QOR_CREATE_STRING(&allocator, OLESTR(""), &s));
    const std::vector<unsigned char> expected{0, 0, 0, 0, 0, 0};
    EXPECT_EQ(expected, BlockBytes(s, 0));
    EXPECT_EQ(0u, QOR_GET_STRING_CHAR_COUNT(s));
    QOR_FREE_STRING(&allocator, s);
}

TEST(QorString, HelloWorldHasLengthWord22In28Bytes) {
    qortest::CountingAllocator allocator;
    OLECHAR* s = nullptr;
    ASSERT_EQ(S_OK, QOR_CREATE_STRING(&allocator, OLESTR("hello world"), &s));
    EXPECT_EQ(28u, allocator.GetSize(reinterpret_cast<unsigned char*>(s) - 4));
    const auto bytes = BlockBytes(s, 11);
    // The length word holds bytes, not characters: 11 * 2 = 22, which fits in its lowest byte and
    // leaves the other three zero.
    EXPECT_EQ(22, bytes[0]);
    EXPECT_EQ(0, bytes[1] | bytes[2] | bytes[3]);
    EXPECT_EQ(11u, QOR_GET_STRING_CHAR_COUNT(s));
    QOR_FREE_STRING(&allocator, s);
}

TEST(QorString, AllocatorWithoutMemoryGivesNullAndOutOfMemory) {
    qortest::CountingAllocator allocator;
    allocator.FailAfter(0);
    // Starts as a non-null pointer, so that the null found afterwards must have been written by
    // the failing call.
    OLECHAR* s = reinterpret_cast<OLECHAR*>(&allocator);
    EXPECT_EQ(E_OUTOFMEMORY, QOR_CREATE_STRING(&allocator, OLESTR("x"), &s));
    EXPECT_EQ(nullptr, s);
    EXPECT_EQ(0, allocator.LiveBlocks());
}

TEST(QorString, NullStringsAndAllocatorsAreHarmless) {
    qortest::CountingAllocator allocator;
    EXPECT_EQ(0u, QOR_GET_STRING_CHAR_COUNT(nullptr));
    QOR_FREE_STRING(&allocator, nullptr);
    QOR_FREE_STRING(nullptr, nullptr);
    QOR_FREE_HEAP_STRING(nullptr);
    OLECHAR* s = nullptr;
    EXPECT_EQ(E_INVALIDARG, QOR_CREATE_STRING(nullptr, OLESTR("x"), &s));
    EXPECT_EQ(nullptr, s);
    EXPECT_EQ(E_INVALIDARG, QOR_CREATE_STRING(&allocator, nullptr, &s));
    EXPECT_EQ(E_INVALIDARG, QOR_CREATE_STRING(&allocator, OLESTR("x"), nullptr));
    EXPECT_EQ(0, allocator.LiveBlocks());
}

// This variant takes no allocator, so its string has to go back through QOR_FREE_HEAP_STRING
// rather than QOR_FREE_STRING.
TEST(QorString, HeapVariantHasTheSameLayout) {
    OLECHAR* s = nullptr;
    ASSERT_EQ(S_OK, QOR_CREATE_HEAP_STRING(OLESTR("hello world"), &s));
    BSTR reference = SysAllocString(OLESTR("hello world"));
    EXPECT_EQ(BlockBytes(reference, 11), BlockBytes(s, 11));
    EXPECT_EQ(11u, QOR_GET_STRING_CHAR_COUNT(s));
    SysFreeString(reference);
    QOR_FREE_HEAP_STRING(s);
}

}  // namespace
