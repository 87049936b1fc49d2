// The kit's text and the registries' layout (qor/text.h, qor/registry.h), as every room that
// links none of the system's code meets them: identifiers as text, UTF-8 against UTF-16, ASCII
// folding, and which subkeys are entries.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "qor/registry.h"
#include "qor/text.h"

namespace {

// UTF-16 from a compiler's literal, whatever OLECHAR is.
qor::Utf16 U(const char16_t* text) {
    const std::u16string units(text);
    return qor::Utf16(units.begin(), units.end());
}

// Narrow text unit for unit, each byte its own value.
qor::Utf16 Units(const std::string& narrow) {
    qor::Utf16 out;
    for (const char c : narrow) out += static_cast<OLECHAR>(static_cast<unsigned char>(c));
    return out;
}

// ---- the output form ------------------------------------------------------------------------------

// The output form is defined by a format of the C runtime's formatted output: that format is the
// oracle.
std::string Formatted(const GUID& id) {
    char text[64];
    std::snprintf(text, sizeof text, "%8.8lx-%4.4x-%4.4x-%2.2x%2.2x-%2.2x%2.2x%2.2x%2.2x%2.2x%2.2x",
                  static_cast<unsigned long>(id.Data1), unsigned{id.Data2}, unsigned{id.Data3}, unsigned{id.Data4[0]},
                  unsigned{id.Data4[1]}, unsigned{id.Data4[2]}, unsigned{id.Data4[3]}, unsigned{id.Data4[4]}, unsigned{id.Data4[5]},
                  unsigned{id.Data4[6]}, unsigned{id.Data4[7]});
    return text;
}

const GUID kFormatRows[] = {
    {0x387E8446, 0x7AE7, 0x11D1, {0x8E, 0x99, 0x08, 0x00, 0x2B, 0xE2, 0x9E, 0x1D}},
    {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}},
    {0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    {0x0A0B0C0D, 0xA0B0, 0x0C0D, {0xF0, 0x0F, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45}},
};

TEST(GuidText, IsTheOutputFormatsThirtySixLowerCaseCharactersAndReadsBack) {
    for (const GUID& id : kFormatRows) {
        const std::string expected = Formatted(id);
        SCOPED_TRACE(expected);
        char buffer[40];
        std::memset(buffer, 'Z', sizeof buffer);
        qor::FormatGuid(id, buffer);
        EXPECT_EQ(expected, std::string(buffer));
        EXPECT_EQ('Z', buffer[qor::kGuidTextLength + 1]) << "nothing written past the terminator";
        EXPECT_EQ(expected, qor::GuidString(id));
        const auto back = qor::ParseGuidArgument(qor::GuidString(id));
        ASSERT_TRUE(back);
        EXPECT_TRUE(IsEqualGUID(id, *back));
    }
}

// ---- identifiers as arguments ---------------------------------------------------------------------

struct GuidRow {
    const char* text;
    bool accepted;
};

const GuidRow kGuidRows[] = {
    {"07a17521-a626-11d0-b11f-0020af27a837", true},
    {"07A17521-A626-11D0-B11F-0020AF27A837", true},
    {"{07a17521-a626-11d0-b11f-0020af27a837}", true},
    {"{07A17521-a626-11D0-b11f-0020AF27a837}", true},
    {"07a17521-a626-11d0-b11f-0020af27a83", false},      // 35 characters
    {"07a17521-a626-11d0-b11f-0020af27a8370", false},    // one more character
    {"07a17521-a626-11d0-b11f-0020af27a837x", false},    // a trailing character
    {"{07a17521-a626-11d0-b11f-0020af27a837", false},    // an unclosed brace
    {"07a17521-a626-11d0-b11f-0020af27a837}", false},    // a closing brace alone
    {"{07a17521-a626-11d0-b11f-0020af27a837}}", false},  // one brace too many
    {"(07a17521-a626-11d0-b11f-0020af27a837)", false},   // other brackets
    {" 07a17521-a626-11d0-b11f-0020af27a837", false},    // a leading blank
    {"07a17521a626-11d0-b11f-0020af27a8377", false},     // a group joined to the next
    {"07a17521-a626-11d0-b11f-0020af27a83g", false},     // not a hexadecimal digit
    {"07a17521-a626-11d0-b11f+0020af27a837", false},     // another separator
    {"1-2-3-0405-060708090a0b", false},                  // short groups, which the system's reading takes
    {"{0x07a17521, 0xa626, 0x11d0, {0xb1, 0x1f, 0x00, 0x20, 0xaf, 0x27, 0xa8, 0x37}}", false},
    {"", false},
    {"{}", false},
};

TEST(GuidArguments, AreTheWhole36CharactersOrTheirBracedFormAndNothingElse) {
    const GUID expected = {0x07A17521, 0xA626, 0x11D0, {0xB1, 0x1F, 0x00, 0x20, 0xAF, 0x27, 0xA8, 0x37}};
    for (const GuidRow& row : kGuidRows) {
        SCOPED_TRACE(row.text);
        const auto parsed = qor::ParseGuidArgument(std::string(row.text));
        ASSERT_EQ(row.accepted, parsed.has_value());
        if (parsed) {
            EXPECT_TRUE(IsEqualGUID(expected, *parsed));
        }
        const auto wide = qor::ParseGuidArgument(Units(row.text));
        ASSERT_EQ(row.accepted, wide.has_value());
        if (wide) {
            EXPECT_TRUE(IsEqualGUID(expected, *wide));
        }
    }
}

TEST(GuidArguments, AUnitBeyondAsciiIsNoDigitEvenWhereItsLowByteWouldBe) {
    // U+0130 and U+0141 end in the bytes of '0' and 'A'.
    qor::Utf16 text = Units("07a17521-a626-11d0-b11f-0020af27a837");
    text[0] = static_cast<OLECHAR>(0x0130);
    EXPECT_FALSE(qor::ParseGuidArgument(text));
    text[0] = '0';
    text[35] = static_cast<OLECHAR>(0x0141);
    EXPECT_FALSE(qor::ParseGuidArgument(text));
    text[8] = static_cast<OLECHAR>(0x012D);  // ends in the byte of '-'
    text[35] = '7';
    EXPECT_FALSE(qor::ParseGuidArgument(text));
}

// ---- which subkeys are entries ----------------------------------------------------------------------

const GuidRow kSubkeyRows[] = {
    {"07a17521-a626-11d0-b11f-0020af27a837", true},
    {"07A17521-A626-11d0-b11f-0020af27a837", true},  // the registry compares names in any case
    {"{07a17521-a626-11d0-b11f-0020af27a837}", false},
    {"00000000-0000-0000-0000-000000000000", false},  // the all-zero key names no entry
    {"07a17521-a626-11d0-b11f-0020af27a8370", false},
    {"07a17521-a626-11d0-b11f-0020af27a83", false},
    {"1-2-3-0405-060708090a0b", false},
    {"7a17521-a626-11d0-b11f-0020af27a837", false},
    {"", false},
};

TEST(EntryNames, AreTheKeysOwnTextInAnyCaseButNotTheZeroKey) {
    const GUID expected = {0x07A17521, 0xA626, 0x11D0, {0xB1, 0x1F, 0x00, 0x20, 0xAF, 0x27, 0xA8, 0x37}};
    for (const GuidRow& row : kSubkeyRows) {
        SCOPED_TRACE(row.text);
        const auto key = qor::EntryKeyOfSubkeyName(row.text);
        ASSERT_EQ(row.accepted, key.has_value());
        if (key) {
            EXPECT_TRUE(IsEqualGUID(expected, *key));
        }
    }
}

TEST(EntryValues, AreKnownByNameInAnyCaseAndInThePublishingOrder) {
    const char* const names[] = {"ServiceObjectID", "ServiceObjectTypeID", "Profile", "ModuleTypeID", "ModuleLocation", "CharSetEncodingID"};
    for (int i = 0; i < qor::kEntryValueCount; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_STREQ(names[i], qor::kEntryValueNames[i].narrow);
        EXPECT_EQ(Units(names[i]), qor::Utf16(qor::kEntryValueNames[i].wide));
        const auto value = static_cast<qor::EntryValue>(i);
        EXPECT_TRUE(qor::EntryValueOf(Units(names[i])) == value);
        std::string upper = names[i];
        for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        EXPECT_TRUE(qor::EntryValueOf(Units(upper)) == value);
    }
    EXPECT_FALSE(qor::EntryValueOf(Units("Colour")));
    EXPECT_FALSE(qor::EntryValueOf(Units("ProfileX")));
    EXPECT_FALSE(qor::EntryValueOf(Units("Profil")));
    EXPECT_FALSE(qor::EntryValueOf(U(u"Prof\u0130le")));  // a letter beyond ASCII is not folded
}

TEST(EntryValues, TheLongestTextThatReadsBackIs248Units) {
    EXPECT_EQ(498u, qor::kEntryReadBytes);
    EXPECT_EQ(500u, qor::kScanReadBytes);
    EXPECT_EQ(248u, qor::kMaxTextUnits);
    EXPECT_EQ(50u, qor::kSubkeyNameChars);
    EXPECT_EQ(Units("1000"), qor::Utf16(qor::kEncodingText));
    EXPECT_STREQ("Application Global Data", qor::kEntryKeyClass);
}

// ---- UTF-8 and UTF-16 ----------------------------------------------------------------------------

struct Utf8Row {
    const char* name;
    std::string utf8;
    const char16_t* utf16;  // null: refused
};

const Utf8Row kUtf8Rows[] = {
    {"ASCII", "libqorsample.so", u"libqorsample.so"},
    {"the empty text", "", u""},
    {"a Latin letter is one unit, not two", "caf\xC3\xA9", u"caf\u00E9"},
    {"the largest two-byte character", "\xDF\xBF", u"\u07FF"},
    {"three-byte characters", "\xE6\xA8\xA1\xE5\x9D\x97 \xE2\x88\x91", u"\u6A21\u5757 \u2211"},
    {"the last character before the surrogates", "\xED\x9F\xBF", u"\uD7FF"},
    {"the first character after them", "\xEE\x80\x80", u"\uE000"},
    {"beyond the basic plane: a surrogate pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
    {"the first character beyond the basic plane", "\xF0\x90\x80\x80", u"\U00010000"},
    {"the largest character", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
    {"a lone continuation byte", "a\x80", nullptr},
    {"an overlong slash", "\xC0\xAF", nullptr},
    {"an overlong two-byte form", "\xC1\xBF", nullptr},
    {"an overlong three-byte form", "\xE0\x80\xAF", nullptr},
    {"an overlong four-byte form", "\xF0\x8F\xBF\xBF", nullptr},
    {"an encoded surrogate", "\xED\xA0\x80", nullptr},
    {"beyond U+10FFFF", "\xF4\x90\x80\x80", nullptr},
    {"a lead byte that no character has", "\xF5\x80\x80\x80", nullptr},
    {"cut short", "caf\xC3", nullptr},
    {"a four-byte form cut short", "\xF0\x9F\x98", nullptr},
    {"a continuation byte missing inside", "\xE6\xA8" "a", nullptr},
    {"a Latin-1 byte as such", "caf\xE9", nullptr},
};

TEST(Utf8Text, BecomesUtf16WithSurrogatePairsAndBackOrIsRefused) {
    for (const Utf8Row& row : kUtf8Rows) {
        SCOPED_TRACE(row.name);
        qor::Utf16 wide;
        const bool converted = qor::Utf8ToUtf16(row.utf8, wide);
        ASSERT_EQ(row.utf16 != nullptr, converted);
        if (!converted) continue;
        EXPECT_EQ(U(row.utf16), wide);
        std::string back;
        ASSERT_TRUE(qor::Utf16ToUtf8(wide, back));
        EXPECT_EQ(row.utf8, back);
    }
}

TEST(Utf16Text, AnUnpairedSurrogateHasNoUtf8FormAndIsReadAsOneUnit) {
    const OLECHAR high = static_cast<OLECHAR>(0xD83D), low = static_cast<OLECHAR>(0xDE00);
    std::string out;
    for (const qor::Utf16& text : {qor::Utf16{high, 'a'}, qor::Utf16{low}, qor::Utf16{'a', high}, qor::Utf16{low, high}}) {
        EXPECT_FALSE(qor::Utf16ToUtf8(text, out));
    }
    const qor::Utf16 text{high, 'a', high, low};
    size_t i = 0;
    uint32_t code = 0;
    EXPECT_FALSE(qor::NextUtf16Character(text, i, code));
    EXPECT_EQ(1u, i) << "only the unpaired half is passed";
    EXPECT_TRUE(qor::NextUtf16Character(text, i, code));
    EXPECT_EQ(uint32_t{'a'}, code);
    EXPECT_TRUE(qor::NextUtf16Character(text, i, code));
    EXPECT_EQ(0x1F600u, code);
    EXPECT_EQ(4u, i);
}

// ---- ASCII folding ----------------------------------------------------------------------------------

struct FoldRow {
    const char* a;
    const char* b;
    int order;  // of a against b, letters folded: -1, 0, 1
};

const FoldRow kFoldRows[] = {
    {"ServiceObjectID", "serviceobjectid", 0},
    {"STDERR", "stderr", 0},
    {"", "", 0},
    {"@", "`", -1},             // 0x40 and 0x60 differ only in the bit that folds letters
    {"[", "{", -1},             // likewise 0x5B and 0x7B
    {"Z", "_", 1},              // folded, 'z' comes after '_'
    {"abc", "ABCD", -1},        // a text before every longer text it begins
    {"abd", "ABC", 1},
    {"caf\xC3\xA9", "CAF\xC3\x89", 1},  // letters beyond ASCII are not folded
    {"\x80", "z", 1},           // bytes compared unsigned
};

TEST(AsciiFolding, FoldsOnlyTheAsciiLetters) {
    for (const FoldRow& row : kFoldRows) {
        SCOPED_TRACE(std::string(row.a) + " / " + row.b);
        EXPECT_EQ(row.order == 0, qor::EqualsIgnoringAsciiCase(row.a, row.b));
        EXPECT_EQ(row.order == 0, qor::EqualsIgnoringAsciiCase(Units(row.a), Units(row.b)));
        EXPECT_EQ(row.order == 0, qor::EqualsIgnoringAsciiCase(Units(row.a), row.b));
        const int order = qor::CompareIgnoringAsciiCase(row.a, row.b);
        EXPECT_EQ(row.order, order < 0 ? -1 : order > 0 ? 1 : 0);
        const int reverse = qor::CompareIgnoringAsciiCase(row.b, row.a);
        EXPECT_EQ(-row.order, reverse < 0 ? -1 : reverse > 0 ? 1 : 0);
    }
    EXPECT_EQ('a', qor::FoldAscii('A'));
    EXPECT_EQ('z', qor::FoldAscii('Z'));
    EXPECT_EQ('@', qor::FoldAscii('@'));
    EXPECT_EQ('[', qor::FoldAscii('['));
    EXPECT_EQ(static_cast<OLECHAR>(0x0130), qor::FoldAscii(static_cast<OLECHAR>(0x0130)));
    EXPECT_EQ(static_cast<OLECHAR>('q'), qor::FoldAscii(static_cast<OLECHAR>('Q')));
}

TEST(AsciiFolding, APrefixIsFoundInAnyCaseAndAShorterTextIsReadNoFurther) {
    EXPECT_TRUE(qor::StartsWithIgnoringAsciiCase("FILE:/tmp/x", "file:"));
    EXPECT_TRUE(qor::StartsWithIgnoringAsciiCase("file:", "file:"));
    EXPECT_TRUE(qor::StartsWithIgnoringAsciiCase("anything", ""));
    EXPECT_FALSE(qor::StartsWithIgnoringAsciiCase("fil", "file:"));
    EXPECT_FALSE(qor::StartsWithIgnoringAsciiCase("`ile:", "@ile:"));
    // A text of one character in a block of its own: a read past its terminator is one past the
    // block, which the sanitizer build stops at.
    const std::unique_ptr<char[]> text(new char[2]{'Q', '\0'});
    EXPECT_FALSE(qor::StartsWithIgnoringAsciiCase(text.get(), "qor:"));
}

}  // namespace
