// Identifier text: the output form and the three input forms.
#include <gtest/gtest.h>

#include "guid_text.h"
#include "ole_text.h"

using namespace qor;

namespace {

// The parsing tests start their output at this value. No case expects it as a result, so a write
// by a failing parse shows.
constexpr GUID kSentinel = {0xDEADBEEF, 0xDEAD, 0xBEEF, {1, 2, 3, 4, 5, 6, 7, 8}};

TEST(GuidToText, WritesThirtySixLowerCaseCharacters) {
    char buffer[40];
    // The filler shows where writing stopped: 36 characters, the NUL at index 36, and index 37
    // still 'Z'.
    std::memset(buffer, 'Z', sizeof buffer);
    GuidToTextA(&IID_IqorSystemManager, buffer);
    EXPECT_STREQ("387e8446-7ae7-11d1-8e99-08002be29e1d", buffer);
    EXPECT_EQ('Z', buffer[37]);

    // The fields need leading zeros here: 1 becomes 00000001, and the bytes 10 and 11 become 0a
    // and 0b.
    const GUID small = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    GuidToTextA(&small, buffer);
    EXPECT_STREQ("00000001-0002-0003-0405-060708090a0b", buffer);
}

// One input text and its outcome. expected is read only when parses is true; otherwise the tests
// expect the sentinel to survive.
struct ParseCase {
    const char* text;
    bool parses;
    GUID expected;  // when it parses
};

constexpr GUID kSM = IID_IqorSystemManager;
constexpr GUID kSmall = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};

// A text parses once all eleven fields are read: a final "1" is enough for 0x01, while the text
// ending in "9e" has only ten fields and fails. What follows the last field is ignored. Rows that
// start with a brace run through TextToGuid only, the others through ParsePlainGuidA as well, so a
// new row must hold for both.
const ParseCase kCases[] = {
    {"387e8446-7ae7-11d1-8e99-08002be29e1d", true, kSM},
    {"387E8446-7AE7-11D1-8E99-08002BE29E1D", true, kSM},
    {"{387e8446-7ae7-11d1-8e99-08002be29e1d}", true, kSM},
    {"{387e8446-7ae7-11d1-8e99-08002be29e1d", true, kSM},  // closing brace never examined
    {"{0x387e8446, 0x7ae7, 0x11d1, { 0x8e, 0x99, 0x08, 0x00, 0x2b, 0xe2, 0x9e, 0x1d}}", true, kSM},
    {"{0x387e8446,0x7ae7,0x11d1,{0x8e,0x99,0x08,0x00,0x2b,0xe2,0x9e,0x1d}}", true, kSM},  // blanks are optional
    {"{\t 0x387e8446, 0x7ae7, 0x11d1, { 0x8e, 0x99, 0x08, 0x00, 0x2b, 0xe2, 0x9e, 0x1d}}", false, {}},
    {"{0X387e8446, 0X7ae7, 0X11d1, { 0X8e, 0X99, 0X08, 0X00, 0X2b, 0Xe2, 0X9e, 0X1d}}", false, {}},
    {"1-2-3-0405-060708090a0b", true, kSmall},
    {"387e8446-7ae7-11d1-8e99-08002be29e1dTRAILING", true, kSM},
    {"  \t387e8446-7ae7-11d1-8e99-08002be29e1d", true, kSM},
    {"+1-2-3-0405-060708090a0b", true, kSmall},
    {"0x1-2-3-0405-060708090a0b", true, kSmall},
    {"-1-2-3-0405-060708090a0b", true, {0xFFFFFFFF, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}}},
    {"387e84461-7ae7-11d1-8e99-08002be29e1d", false, {}},  // nine digits: the dash finds a digit
    {"387e8446-7ae7-11d1-8e99-08002be29e1", true, {0x387e8446, 0x7ae7, 0x11d1, {0x8e, 0x99, 0x08, 0x00, 0x2b, 0xe2, 0x9e, 0x01}}},
    {"387e8446-7ae7-11d1-8e99-08002be29e", false, {}},
    {"387e8446-7ae7-11d1", false, {}},
    {"", false, {}},
    {"   ", false, {}},
    {"g87e8446-7ae7-11d1-8e99-08002be29e1d", false, {}},
    {"387e8446 7ae7-11d1-8e99-08002be29e1d", false, {}},
};

TEST(TextToGuid, NarrowAndWideAcceptTheSameTexts) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        GUID narrow = kSentinel;
        GUID wide = kSentinel;
        const HRESULT a = TextToGuidA(c.text, &narrow);
        const HRESULT w = TextToGuidW(qortest::Ole(c.text).c_str(), &wide);
        EXPECT_EQ(c.parses ? S_OK : E_INVALIDARG, a);
        EXPECT_EQ(a, w);
        const GUID expected = c.parses ? c.expected : kSentinel;  // failures leave the output as it was
        // Compared as text, so that a mismatch prints readable identifiers.
        EXPECT_EQ(qortest::GuidText(expected), qortest::GuidText(narrow));
        EXPECT_EQ(qortest::GuidText(expected), qortest::GuidText(wide));
    }
}

TEST(TextToGuid, NullTextIsInvalid) {
    GUID out = kSentinel;
    EXPECT_EQ(E_INVALIDARG, TextToGuidW(nullptr, &out));
    EXPECT_TRUE(IsEqualGUID(kSentinel, out));
}

// Both texts would parse with the ASCII character in place, so the one replaced character alone
// causes the refusal.
TEST(TextToGuid, WideTextBeyondAsciiDoesNotScanAsDigitsOrBlanks) {
    GUID out = kSentinel;
    std::basic_string<OLECHAR> text = qortest::Ole("387e8446-7ae7-11d1-8e99-08002be29e1d");
    text[0] = static_cast<OLECHAR>(0x0133);  // '3' + 0x100 must not be taken for '3'
    EXPECT_EQ(E_INVALIDARG, TextToGuidW(text.c_str(), &out));
    text = qortest::Ole(" 387e8446-7ae7-11d1-8e99-08002be29e1d");
    text[0] = static_cast<OLECHAR>(0x2003);  // em space is not a C-locale blank
    EXPECT_EQ(E_INVALIDARG, TextToGuidW(text.c_str(), &out));
    EXPECT_TRUE(IsEqualGUID(kSentinel, out));
}

// ParsePlainGuidA reports 0 or 4 rather than an HRESULT, and leaves the output alone when it
// refuses.
TEST(ParsePlainGuid, AcceptsThePlainFormOnly) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        // TextToGuid accepts some of the braced rows, so their parses flag does not hold for this
        // function.
        if (c.text[0] == '{') continue;
        GUID out = kSentinel;
        EXPECT_EQ(c.parses ? 0 : 4, ParsePlainGuidA(c.text, &out));
        EXPECT_EQ(qortest::GuidText(c.parses ? c.expected : kSentinel), qortest::GuidText(out));
    }
    // The table has TextToGuidA accept both of these texts, so it is their form that is refused
    // here.
    GUID out = kSentinel;
    EXPECT_EQ(4, ParsePlainGuidA("{387e8446-7ae7-11d1-8e99-08002be29e1d}", &out));
    EXPECT_EQ(4, ParsePlainGuidA("{0x387e8446, 0x7ae7, 0x11d1, { 0x8e, 0x99, 0x08, 0x00, 0x2b, 0xe2, 0x9e, 0x1d}}", &out));
    EXPECT_TRUE(IsEqualGUID(kSentinel, out));
}

TEST(GuidText, OutputFormReadsBack) {
    for (uint32_t seed = 1; seed < 200; ++seed) {
        GUID id;
        auto* bytes = reinterpret_cast<unsigned char*>(&id);
        // Seed 1 gives the bytes 0x25, 0x8a, 0xef, 0x54 and so on, modulo 256. As 37 is odd, the
        // first byte differs for all 199 seeds and no identifier repeats; seed 7 starts with 0x03,
        // which needs a padding zero in the text.
        for (int i = 0; i < 16; ++i) bytes[i] = static_cast<unsigned char>(seed * 37 + i * 101);
        // Exactly the 36 characters and the NUL.
        char text[37];
        GuidToTextA(&id, text);
        GUID back = kSentinel;
        ASSERT_EQ(0, ParsePlainGuidA(text, &back)) << text;
        EXPECT_TRUE(IsEqualGUID(id, back)) << text;
    }
}

}  // namespace
