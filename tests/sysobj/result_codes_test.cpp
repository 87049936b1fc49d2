// Result-code descriptions: the table, its texts, and the fallback for codes without a row.
#include <gtest/gtest.h>

#include "capture_stdout.h"
#include "result_codes.h"
#include "system_fixture.h"

namespace {

using namespace qortest;

using Descriptions = SystemObjectTest;

// Keeps the low byte of each character, which is enough for the plain ASCII texts compared here;
// text must not be null.
std::string Narrow(const OLECHAR* text) {
    std::string out;
    for (; *text != 0; ++text) out.push_back(static_cast<char>(*text));
    return out;
}

TEST(ResultCodeTable, Holds93CodesInAscendingUnsignedOrder) {
    const auto table = ResultCodeTable();
    ASSERT_EQ(93u, table.size());
    // Strictly ascending order also rules out duplicate codes. The comparison must be unsigned: as
    // signed numbers the codes from 0x80000000 up would be negative and sort before 0.
    for (size_t i = 1; i < table.size(); ++i) EXPECT_LT(table[i - 1].code, table[i].code) << i;
    EXPECT_EQ(0x00000000u, table.front().code);
    EXPECT_EQ(0x80070057u, table.back().code);
    for (const auto& row : table) {
        EXPECT_EQ(OLECHAR(' '), row.text[0]) << std::hex << row.code;
        // Looking up each row's own code must lead back to that row's text, the first and last
        // rows included.
        EXPECT_EQ(row.text, FindResultCodeText(static_cast<HRESULT>(row.code)));
    }
}

TEST_F(Descriptions, KnownCodesGiveTheirWholeTextAndOthersTheFallback) {
    IqorSystem* system = Make();
    ASSERT_NE(nullptr, system);
    // A code with a row answers S_OK even when the code itself is a failure; one without answers
    // E_INVALIDARG but still gives a text. The fallback splits the code into the top bit, 13
    // facility bits and the low 16 bits: 0x8007000D gives 1, 0007 and 000d, while 0xFFFFFFFF gives
    // 1, 1fff and ffff.
    const struct {
        uint32_t code;
        HRESULT expected;
        const char* text;
    } cases[] = {
        {0x80040277, S_OK, " The enumerator object is positioned at the end of the component objects."},
        {0x00000000, S_OK, " (S_OK) Success."},
        {0x00040216, S_OK, " (Warning) Indicates that more data is required to complete the browse connection operation."},
        {0x00040232, S_OK, " (Warning) End of stream was encountered before the requested number of bytes was read."},
        {0x80004002, S_OK, " (E_NOINTERFACE) The requested interface is not supported by this object."},
        {0x8004023A, S_OK,
         " The connection is already holding a request for a reservation.  There cannot be more than one at a time."},
        {0x8004025C, S_OK, " The operation is disallowed by the QOR Specification."},
        {0x80040276, S_OK,
         " The query ran to successful completion without encountering any constraints on time limits, number of rows "
         "generated, or any other constraints, and there are no more result rows that satisfy the query. A result row is "
         "not returned.  No more result rows will be returned unless ReExecuteQuery is executed."},
        {0x80070057, S_OK, " (E_INVALIDARG) Invalid input parameter."},
        {0x80040202, E_INVALIDARG, "no error msg: severity = 1, facility =  0004, code = 0202"},
        {0x80040281, E_INVALIDARG, "no error msg: severity = 1, facility =  0004, code = 0281"},
        {0x00000001, E_INVALIDARG, "no error msg: severity = 0, facility =  0000, code = 0001"},
        {0xFFFFFFFF, E_INVALIDARG, "no error msg: severity = 1, facility =  1fff, code = ffff"},
        {0x8007000D, E_INVALIDARG, "no error msg: severity = 1, facility =  0007, code = 000d"},
    };
    for (const auto& c : cases) {
        // Borrows the GUID formatter to print the code: its first field is the code, so the first
        // eight characters are the hex digits, such as 80040277.
        SCOPED_TRACE(GuidText({c.code, 0, 0, {}}).substr(0, 8));
        OLECHAR* text = nullptr;
        // The empty string expected from the capture means that this call writes no trace line.
        EXPECT_EQ("", CaptureStdout([&] { EXPECT_EQ(c.expected, system->GetResultCodeDescription(static_cast<HRESULT>(c.code), &text)); }));
        ASSERT_NE(nullptr, text);
        EXPECT_EQ(c.text, Narrow(text));
        EXPECT_EQ(std::strlen(c.text), QOR_GET_STRING_CHAR_COUNT(text));
        // Needed for the fallback as well, since that text is also allocated for the caller
        // despite the error result.
        QOR_FREE_STRING(&allocator, text);
    }
    // Confirms that the longest text here, joined from three literals, was put together whole.
    EXPECT_EQ(305u, std::strlen(cases[7].text));
}

TEST_F(Descriptions, ANullResultOrAFailedAllocationGivesNoText) {
    IqorSystem* system = Make();
    ASSERT_NE(nullptr, system);
    EXPECT_EQ(E_INVALIDARG, system->GetResultCodeDescription(S_OK, nullptr));
    allocator.FailAfter(0);
    // One code with a row and one without, so the allocation fails both for a table text and for
    // the fallback.
    for (uint32_t code : {0x80040277u, 0x80040202u}) {
        OLECHAR* text = reinterpret_cast<OLECHAR*>(&text);
        EXPECT_EQ(E_OUTOFMEMORY, system->GetResultCodeDescription(static_cast<HRESULT>(code), &text));
        EXPECT_EQ(nullptr, text);
    }
    allocator.FailAfter(-1);
}

}  // namespace
