// The GUID scanner must accept exactly the texts glibc's sscanf accepts, with the same values,
// so that both builds read identifiers alike. Compared here on generated texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "guid_text.h"

using namespace qor;

namespace {

// What one scan of a text gave: the return value, and the fields, zero where nothing was stored.
// Both scanners fill this shape, so counts and values compare directly.
struct Result {
    int count;
    uint32_t values[11];
};

// allLong must agree with the length modifiers in format: sscanf writes through the pointers it is
// given, and a pointer of the wrong type is undefined behaviour.
Result Glibc(const std::string& text, const char* format, bool allLong) {
    Result r{};
    unsigned long l[11] = {};
    unsigned int u[11] = {};
    if (allLong) {
        r.count = std::sscanf(text.c_str(), format, &l[0], &l[1], &l[2], &l[3], &l[4], &l[5], &l[6], &l[7], &l[8], &l[9], &l[10]);
        // Where long has 64 bits, a scanned -1 is stored as 0xFFFFFFFFFFFFFFFF; the cast keeps
        // 0xFFFFFFFF, the 32 bits that ScanHexFields can report.
        for (int i = 0; i < 11; ++i) r.values[i] = static_cast<uint32_t>(l[i]);
    } else {
        r.count = std::sscanf(text.c_str(), format, &l[0], &u[1], &u[2], &u[3], &u[4], &u[5], &u[6], &u[7], &u[8], &u[9], &u[10]);
        r.values[0] = static_cast<uint32_t>(l[0]);
        for (int i = 1; i < 11; ++i) r.values[i] = u[i];
    }
    return r;
}

Result Ours(const std::string& text, const char* format) {
    Result r{};
    r.count = qor::ScanHexFields(text.c_str(), format, r.values, 11);
    return r;
}

// Makes one to four random edits in its own copy of text. rng comes by reference, so each call
// continues the sequence and a fixed seed repeats the run.
std::string Mutate(std::string text, std::mt19937& rng) {
    static const std::string kAlphabet = "0123456789abcdefABCDEFxX-+{}, \t\n0x0X--++";
    std::uniform_int_distribution<int> ops(1, 4);
    const int n = ops(rng);
    for (int k = 0; k < n; ++k) {
        // pos may equal the length: an insertion then appends, while erasing and replacing do
        // nothing.
        const size_t pos = text.empty() ? 0 : std::uniform_int_distribution<size_t>(0, text.size())(rng);
        const char c = kAlphabet[std::uniform_int_distribution<size_t>(0, kAlphabet.size() - 1)(rng)];
        switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
            case 0:
                text.insert(pos, 1, c);
                break;
            case 1:
                if (pos < text.size()) text.erase(pos, 1);
                break;
            case 2:
                if (pos < text.size()) text[pos] = c;
                break;
            default:
                // Puts in a whole prefix or sign group, which edits of one character would seldom
                // build.
                text.insert(pos, c == 'x' ? "0x" : (c == '-' ? "-0x" : "+0"));
                break;
        }
    }
    return text;
}

// Each text starts again from seedText, so edits do not pile up over the 20000 rounds. A failed
// ASSERT leaves only this function; the calling test goes on to its next Compare.
void Compare(const char* seedText, const char* format, bool allLong, uint32_t seed) {
    std::mt19937 rng(seed);
    int accepted = 0;
    for (int i = 0; i < 20000; ++i) {
        const std::string text = Mutate(seedText, rng);
        const Result g = Glibc(text, format, allLong);
        const Result o = Ours(text, format);
        ASSERT_EQ(g.count, o.count) << "text: [" << text << "]";
        // sscanf returns -1 when the text ends before the first field; the loop then compares
        // nothing.
        for (int f = 0; f < g.count; ++f) ASSERT_EQ(g.values[f], o.values[f]) << "field " << f << " of [" << text << "]";
        accepted += g.count == 11;
    }
    // The mutations must leave enough texts that parse for the comparison to mean something.
    EXPECT_GT(accepted, 500);
}

TEST(GuidScanAgainstGlibc, PlainForm) {
    Compare("387e8446-7ae7-11d1-8e99-08002be29e1d", qor::kPlainGuidFormat, false, 1);
    Compare("1-2-3-0405-060708090a0b", qor::kPlainGuidFormat, false, 2);
}

TEST(GuidScanAgainstGlibc, BracedForm) {
    Compare("{387e8446-7ae7-11d1-8e99-08002be29e1d}", qor::kBracedGuidFormat, false, 3);
}

TEST(GuidScanAgainstGlibc, StructureForm) {
    Compare("{0x387e8446, 0x7ae7, 0x11d1, { 0x8e, 0x99, 0x08, 0x00, 0x2b, 0xe2, 0x9e, 0x1d}}", qor::kStructGuidFormat, true, 4);
    Compare("{0x1,0x2,0x3,{0x4,0x5,0x6,0x7,0x8,0x9,0xa,0xb}}", qor::kStructGuidFormat, true, 5);
}

// No expected result is written down here: the C library in use supplies it. "00000000x-1..."
// fills the eight-digit first field and leaves the x where a dash is due.
TEST(GuidScanAgainstGlibc, CornerCases) {
    const char* texts[] = {"0x", "0xg-1-1-11-111111111111", "0x-1-1-1111-111111111111", "-0x-1-1-1111-111111111111",
                           "+-1-1-1-1111-111111111111", "00000000x-1-1-1111-111111111111", "0x0x0-1-1-1111-111111111111",
                           "- 1-1-1-1111-111111111111", "1-2-3-0x0x-0x0x0x0x0x0x", "1-2-3-+0-+0+0+0+0+0+0", "",
                           " ", "-", "1 -2-3-0405-060708090a0b"};
    for (const char* t : texts) {
        const Result g = Glibc(t, qor::kPlainGuidFormat, false);
        const Result o = Ours(t, qor::kPlainGuidFormat);
        ASSERT_EQ(g.count, o.count) << "[" << t << "]";
        for (int f = 0; f < g.count; ++f) ASSERT_EQ(g.values[f], o.values[f]) << "field " << f << " of [" << t << "]";
    }
}

}  // namespace
