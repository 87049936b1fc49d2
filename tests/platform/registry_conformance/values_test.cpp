// Values: their bytes and types, their names, the buffers they are read into.
// One concept of the registry conformance cases; conformance.h holds what they share.
#include "conformance.h"

namespace {

using namespace qortest::conformance;

// The values are written in one pass and read back in a second, so a write that disturbs a
// neighbouring value is noticed. The type is as much a part of the value as its bytes: an unknown
// number such as 0x12345 has to come back as given.
TEST_F(RegistryConformance, ValuesHoldExactlyTheBytesAndTypeGiven) {
    struct Case {
        const OLECHAR* name;
        DWORD type;
        Bytes data;
    };
    // The count given to Wide includes the terminators: "abc" with 4 units makes 8 bytes, and the
    // list with 6 units makes 12, its inner NULs included. The two empty rows must exist as values
    // with a size of 0, not count as missing.
    const Case cases[] = {
        {OLESTR("Text"), REG_SZ, WideBytes(Wide(OLESTR("abc"), 4))},
        {OLESTR("Binary"), REG_BINARY, {0, 0xFF, 0, 0x7F, 0x80}},
        {OLESTR("Number"), REG_DWORD, {0x42, 0x00, 0x41, 0x00}},  // read as UTF-16 it would spell "BA"
        {OLESTR("Wide"), REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
        {OLESTR("Strange type"), 0x12345, {'z', 0, 'z', 0}},
        {OLESTR("Empty"), REG_BINARY, {}},
        {OLESTR("EmptyText"), REG_SZ, {}},
        {OLESTR("List"), REG_MULTI_SZ, WideBytes(Wide(OLESTR("a\0bc\0\0"), 6))},
    };
    for (const Case& c : cases) ASSERT_EQ(ERROR_SUCCESS, SetW(root(), c.name, c.type, c.data));
    for (const Case& c : cases) EXPECT_VALUE_W(root(), c.name, c.type, c.data);
    // A narrow read converts text types and must leave a number alone. Taken as text, these four
    // bytes would be the two units of "BA" and shrink to two bytes.
    EXPECT_VALUE_A(root(), "Number", REG_DWORD, Bytes({0x42, 0x00, 0x41, 0x00}));

    Bytes large(256 * 1024);
    // The product is cut to its low byte: index 37 gives 259, stored as 3. Since 7 is odd, 256
    // neighbouring bytes are all different, so a lost or shifted byte in the large block shows.
    for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<unsigned char>(i * 7);
    ASSERT_EQ(ERROR_SUCCESS, SetW(root(), OLESTR("Large"), REG_BINARY, large));
    EXPECT_VALUE_W(root(), OLESTR("Large"), REG_BINARY, large);
}

// A null name and an empty name mean the same value in both kinds of call. It is written with null
// and read with "", then written with "" and read with null, and the second write replaces the 7
// by an 8.
TEST_F(RegistryConformance, TheDefaultValueHasTheEmptyName) {
    ASSERT_EQ(ERROR_SUCCESS, SetW(root(), nullptr, REG_BINARY, {7}));
    EXPECT_VALUE_W(root(), OLESTR(""), REG_BINARY, Bytes({7}));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(root(), "", 0, REG_BINARY, reinterpret_cast<const BYTE*>("\x08"), 1));
    // The size goes in as the room available, 4, and has to come out as the bytes stored, 1.
    DWORD size = 4;
    unsigned char data[4];
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(root(), nullptr, nullptr, nullptr, data, &size));
    EXPECT_EQ(1u, size);
    EXPECT_EQ(8, data[0]);
}

TEST_F(RegistryConformance, ValueNamesCompareWithoutCase) {
    ASSERT_EQ(ERROR_SUCCESS, SetW(root(), OLESTR("MiXeD"), REG_BINARY, {1}));
    EXPECT_VALUE_W(root(), OLESTR("mixed"), REG_BINARY, Bytes({1}));
    EXPECT_VALUE_A(root(), "MIXED", REG_BINARY, Bytes({1}));
    // Writing under another spelling replaces the existing value, type and length included. Were a
    // second value made, the read below could still find the old single byte.
    ASSERT_EQ(ERROR_SUCCESS, SetW(root(), OLESTR("MIXED"), REG_DWORD, {2, 0, 0, 0}));
    EXPECT_VALUE_W(root(), OLESTR("MiXeD"), REG_DWORD, Bytes({2, 0, 0, 0}));

    // Beyond ASCII, a letter meets its lower-case form only where that form upper-cases back to it.
    struct Case {
        const OLECHAR* written;
        const OLECHAR* read;
        bool same;
    };
    // The number closing each name keeps the rows apart, because values of earlier rows stay in
    // place: without it, the sigma written in row 2 would already be row 1's value. The literals
    // are split so that the digit is not read as part of the hex escape before it.
    const Case cases[] = {
        {OLESTR("\x03A3") OLESTR("1"), OLESTR("\x03C3") OLESTR("1"), true},    // sigma
        {OLESTR("\x03C3") OLESTR("2"), OLESTR("\x03C2") OLESTR("2"), false},   // final sigma is its own letter
        {OLESTR("\x03A9") OLESTR("3"), OLESTR("\x03C9") OLESTR("3"), true},    // omega
        {OLESTR("\x0410") OLESTR("4"), OLESTR("\x0430") OLESTR("4"), true},    // Cyrillic a
        {OLESTR("\x0178") OLESTR("5"), OLESTR("\x00FF") OLESTR("5"), true},    // y with diaeresis
        {OLESTR("\xFF21") OLESTR("6"), OLESTR("\xFF41") OLESTR("6"), true},    // full-width A
        {OLESTR("\x212A") OLESTR("7"), OLESTR("k7"), false},                   // Kelvin sign
        {OLESTR("\x0130") OLESTR("8"), OLESTR("i8"), false},                   // dotted capital I
        {OLESTR("\x00C9") OLESTR("9"), OLESTR("\x00E9") OLESTR("9"), true},    // e acute
        {OLESTR("\x00B5") OLESTR("10"), OLESTR("\x039C") OLESTR("10"), false},  // micro sign
    };
    for (const Case& c : cases) {
        ASSERT_EQ(ERROR_SUCCESS, SetW(root(), c.written, REG_BINARY, {9}));
        // With no buffer the call tells whether the name is found and how large the value is,
        // which is enough to compare two spellings.
        DWORD size = 0;
        EXPECT_EQ(c.same ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND,
                  RegQueryValueExW(root(), c.read, nullptr, nullptr, nullptr, &size))
            << "written as U+" << std::hex << static_cast<unsigned>(c.written[0]);
    }
}

TEST_F(RegistryConformance, AMissingValueIsNotFoundAndNoBufferIsTouched) {
    ASSERT_EQ(ERROR_SUCCESS, SetW(root(), OLESTR("Present"), REG_BINARY, {1}));
    EXPECT_NO_VALUE_W(root(), OLESTR("Absent"));
    // The default value is missing too until it is set, even though the key holds another value.
    EXPECT_NO_VALUE_W(root(), OLESTR(""));
    unsigned char buffer[8];
    std::memset(buffer, kSentinel, sizeof buffer);
    DWORD size = sizeof buffer;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExA(root(), "Absent", nullptr, nullptr, buffer, &size));
    EXPECT_EQ(Bytes(8, kSentinel), Bytes(buffer, buffer + 8));
    // A missing name is reported even when the caller asks for no output, so this form can serve
    // to test whether a value exists.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExW(root(), OLESTR("Absent"), nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExA(root(), "Absent", nullptr, nullptr, nullptr, &size));
}

// The size argument carries the room in and the bytes needed out. For "abc" with its NUL that is 8
// bytes through the UTF-16 call and 4 through the narrow one. The type is reported although the
// data is refused, and no partial data is written.
TEST_F(RegistryConformance, AShortBufferGivesMoreDataAndTheSizeNeeded) {
    ASSERT_EQ(ERROR_SUCCESS, SetW(root(), OLESTR("Text"), REG_SZ, WideBytes(Wide(OLESTR("abc"), 4))));
    ASSERT_EQ(ERROR_SUCCESS, SetW(root(), OLESTR("Number"), REG_DWORD, {1, 2, 3, 4}));
    struct Case {
        bool narrow;
        const char* name;
        DWORD capacity;
        DWORD type;
        DWORD needed;
    };
    // Room for 0 bytes with a real buffer is a short buffer, unlike a null buffer, which makes a
    // size query. The capacities 1 and 7 end in the middle of a UTF-16 unit.
    const Case cases[] = {
        {false, "Text", 0, REG_SZ, 8}, {false, "Text", 1, REG_SZ, 8}, {false, "Text", 4, REG_SZ, 8},
        {false, "Text", 7, REG_SZ, 8}, {true, "Text", 0, REG_SZ, 4},  {true, "Text", 3, REG_SZ, 4},
        {false, "Number", 3, REG_DWORD, 4}, {true, "Number", 2, REG_DWORD, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << (c.narrow ? " (narrow)" : " (UTF-16)") << ", room for "
                                        << c.capacity);
        // The buffer is larger than the room the call is told of, so that bytes written past the
        // stated capacity land inside it and are seen.
        unsigned char buffer[16];
        std::memset(buffer, kSentinel, sizeof buffer);
        DWORD type = kUntouched;
        DWORD size = c.capacity;
        // Widening character by character is right here because the names in the table are plain
        // ASCII.
        const Wide wideName(c.name, c.name + std::strlen(c.name));
        const LONG error = c.narrow ? RegQueryValueExA(root(), c.name, nullptr, &type, buffer, &size)
                                    : RegQueryValueExW(root(), wideName.c_str(), nullptr, &type, buffer, &size);
        EXPECT_EQ(ERROR_MORE_DATA, error);
        EXPECT_EQ(c.needed, size);
        EXPECT_EQ(c.type, type);
        EXPECT_EQ(Bytes(16, kSentinel), Bytes(buffer, buffer + 16));
    }
}

// A null buffer asks for the size and succeeds. A buffer without a size is refused, since the call
// could not know its room, and so is a non-null reserved pointer, even one that points to 0.
TEST_F(RegistryConformance, ASizeQueryNeedsNoBuffer) {
    ASSERT_EQ(ERROR_SUCCESS, SetW(root(), OLESTR("Text"), REG_SZ, WideBytes(Wide(OLESTR("abc"), 4))));
    DWORD type = kUntouched;
    DWORD size = kUntouched;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(root(), OLESTR("Text"), nullptr, &type, nullptr, &size));
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
    EXPECT_EQ(8u, size);
    size = kUntouched;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(root(), "Text", nullptr, nullptr, nullptr, &size));
    EXPECT_EQ(4u, size);  // the size of the converted text
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(root(), OLESTR("Text"), nullptr, nullptr, nullptr, nullptr));

    unsigned char buffer[16];
    DWORD reserved = 0;
    size = sizeof buffer;
    EXPECT_EQ(ERROR_INVALID_PARAMETER, RegQueryValueExW(root(), OLESTR("Text"), nullptr, nullptr, buffer, nullptr));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, RegQueryValueExA(root(), "Text", nullptr, nullptr, buffer, nullptr));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, RegQueryValueExW(root(), OLESTR("Text"), &reserved, nullptr, buffer, &size));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, RegQueryValueExA(root(), "Text", &reserved, nullptr, buffer, &size));
}

// Text stored without a NUL gets one on reading if the buffer has room behind the data. Both
// values hold the same 6 bytes, so the type alone makes the difference between the "Text" and
// "Binary" rows.
TEST_F(RegistryConformance, TextReadWithRoomToSpareIsTerminated) {
    const OLECHAR unterminated[] = OLESTR("abcX");  // stored without the X: no NUL follows the count
    ASSERT_EQ(ERROR_SUCCESS,
              RegSetValueExW(root(), OLESTR("Text"), 0, REG_SZ, reinterpret_cast<const BYTE*>(unterminated), 6));
    ASSERT_EQ(ERROR_SUCCESS,
              RegSetValueExW(root(), OLESTR("Binary"), 0, REG_BINARY, reinterpret_cast<const BYTE*>(unterminated), 6));
    struct Case {
        bool narrow;
        const char* name;
        DWORD capacity;
        Bytes expected;  // the buffer's first capacity + 2 bytes afterwards
    };
    const unsigned char s = kSentinel;
    // Room for 7 leaves one byte, half a UTF-16 unit, and nothing is added; room for 8 takes a
    // whole terminator. The narrow text needs one spare byte, so 4 is enough for "abc". Binary
    // data stays as it is however much room is left.
    const Case cases[] = {
        {false, "Text", 6, {'a', 0, 'b', 0, 'c', 0, s, s}},
        {false, "Text", 7, {'a', 0, 'b', 0, 'c', 0, s, s, s}},
        {false, "Text", 8, {'a', 0, 'b', 0, 'c', 0, 0, 0, s, s}},
        {false, "Binary", 8, {'a', 0, 'b', 0, 'c', 0, s, s, s, s}},
        {true, "Text", 3, {'a', 'b', 'c', s, s}},
        {true, "Text", 4, {'a', 'b', 'c', 0, s, s}},
        {true, "Binary", 8, {'a', 0, 'b', 0, 'c', 0, s, s, s, s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << (c.narrow ? " (narrow)" : " (UTF-16)") << ", room for "
                                        << c.capacity);
        // Two sentinel bytes lie beyond the room stated, to catch a terminator written where it
        // does not fit.
        Bytes buffer(c.capacity + 2, kSentinel);
        DWORD size = c.capacity;
        const Wide wideName(c.name, c.name + std::strlen(c.name));
        const LONG error = c.narrow ? RegQueryValueExA(root(), c.name, nullptr, nullptr, buffer.data(), &size)
                                    : RegQueryValueExW(root(), wideName.c_str(), nullptr, nullptr, buffer.data(), &size);
        ASSERT_EQ(ERROR_SUCCESS, error);
        // The added terminator is not counted: the size stays that of the stored data, 3 bytes for
        // the converted text and 6 otherwise.
        EXPECT_EQ(c.narrow && std::strcmp(c.name, "Text") == 0 ? 3u : 6u, size);
        EXPECT_EQ(c.expected, buffer);
    }
}

TEST_F(RegistryConformance, TextCountedWithoutItsTerminatorIsStoredWithIt) {
    // The platform adds the terminator a caller left out of the count when one follows it.
    const OLECHAR terminated[] = OLESTR("abc");
    const OLECHAR unterminated[] = OLESTR("abcX");
    struct Case {
        const OLECHAR* name;
        DWORD type;
        const OLECHAR* data;
        DWORD stored;
    };
    // Each row is written with a count of 6 bytes, the three units of "abc". A text type followed
    // by a NUL grows to 8 bytes; an X behind the count, or a binary type, leaves it at 6.
    const Case cases[] = {
        {OLESTR("Followed by NUL"), REG_SZ, terminated, 8},
        {OLESTR("Followed by X"), REG_SZ, unterminated, 6},
        {OLESTR("Expandable"), REG_EXPAND_SZ, terminated, 8},
        {OLESTR("List"), REG_MULTI_SZ, terminated, 8},
        {OLESTR("Binary"), REG_BINARY, terminated, 6},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(root(), c.name, 0, c.type, reinterpret_cast<const BYTE*>(c.data), 6));
        DWORD size = 0;
        ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(root(), c.name, nullptr, nullptr, nullptr, &size));
        EXPECT_EQ(c.stored, size) << "UTF-16 call, type " << c.type;
    }
    struct NarrowCase {
        const char* name;
        DWORD type;
        const char* data;
        DWORD count;
        DWORD stored;
    };
    // Counts are narrow bytes, stored sizes are UTF-16 bytes. "abc" counted as 3 gains its NUL and
    // becomes 4 units, 8 bytes; "ab" becomes 3 units, 6 bytes. The number is kept at its 2 bytes,
    // and a count of 0 stores nothing although a NUL lies there.
    const NarrowCase narrowCases[] = {
        {"N followed by NUL", REG_SZ, "abc", 3, 8},   {"N followed by X", REG_SZ, "abcX", 3, 6},
        {"N counted", REG_SZ, "abc", 4, 8},           {"N list", REG_MULTI_SZ, "a\0b\0", 3, 8},
        {"N expandable", REG_EXPAND_SZ, "ab", 2, 6},  {"N number", REG_DWORD, "ab", 2, 2},
        {"N nothing", REG_SZ, "", 0, 0},
    };
    for (const NarrowCase& c : narrowCases) {
        ASSERT_EQ(ERROR_SUCCESS,
                  RegSetValueExA(root(), c.name, 0, c.type, reinterpret_cast<const BYTE*>(c.data), c.count));
        // The size starts as a marker so that the 0 expected for the last row must have been
        // written by the call.
        DWORD size = kUntouched;
        const Wide wideName(c.name, c.name + std::strlen(c.name));
        ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(root(), wideName.c_str(), nullptr, nullptr, nullptr, &size));
        EXPECT_EQ(c.stored, size) << c.name;
    }
}

TEST_F(RegistryConformance, NarrowCallsConvertTextAndPassOtherTypesUnchanged) {
    // The count of 4 takes in the literal's own NUL, so three characters and a terminator are
    // stored as 8 bytes.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(root(), "Latin", 0, REG_SZ, reinterpret_cast<const BYTE*>("\xE9\xFF\xA0"), 4));
    EXPECT_VALUE_W(root(), OLESTR("Latin"), REG_SZ, Bytes({0xE9, 0, 0xFF, 0, 0xA0, 0, 0, 0}));
    EXPECT_VALUE_A(root(), "Latin", REG_SZ, NarrowBytes(std::string("\xE9\xFF\xA0", 4)));

    // A unit the single-byte text cannot hold becomes the default character.
    const OLECHAR han[] = OLESTR("a") OLESTR("\x4E2D");
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(root(), OLESTR("Han"), 0, REG_SZ, reinterpret_cast<const BYTE*>(han), 6));
    EXPECT_VALUE_A(root(), "Han", REG_SZ, NarrowBytes(std::string("a?\0", 3)));

    ASSERT_EQ(ERROR_SUCCESS,
              RegSetValueExA(root(), "List", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>("ab\0c\0\0"), 6));
    EXPECT_VALUE_W(root(), OLESTR("List"), REG_MULTI_SZ, WideBytes(Wide(OLESTR("ab\0c\0\0"), 6)));
    EXPECT_VALUE_A(root(), "List", REG_MULTI_SZ, NarrowBytes(std::string("ab\0c\0\0", 6)));

    ASSERT_EQ(ERROR_SUCCESS,
              RegSetValueExA(root(), "Expandable", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>("%x%"), 4));
    EXPECT_VALUE_W(root(), OLESTR("Expandable"), REG_EXPAND_SZ, WideBytes(Wide(OLESTR("%x%"), 4)));

    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(root(), "Binary", 0, REG_BINARY, reinterpret_cast<const BYTE*>("\xE9\x01"), 2));
    EXPECT_VALUE_W(root(), OLESTR("Binary"), REG_BINARY, Bytes({0xE9, 0x01}));

    // Stored UTF-16 of odd length: the narrow call sees only the whole units.
    const OLECHAR odd[] = OLESTR("abcX");
    // Five bytes are the units of "ab" and the first half of 'c'. The UTF-16 read returns all
    // five, the narrow read just the two characters.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(root(), OLESTR("Odd"), 0, REG_SZ, reinterpret_cast<const BYTE*>(odd), 5));
    EXPECT_VALUE_W(root(), OLESTR("Odd"), REG_SZ, Bytes({'a', 0, 'b', 0, 'c'}));
    EXPECT_VALUE_A(root(), "Odd", REG_SZ, NarrowBytes("ab"));
}

TEST_F(RegistryConformance, NarrowTextIsConvertedInTheAnsiCodePage) {
    // Bytes 0x80 to 0x9F are Windows-1252's own characters, not the control units of Latin-1.
    const char narrow[] = "\x80\x8A\x9F\x81\xE9";
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(root(), "Narrow", 0, REG_SZ, reinterpret_cast<const BYTE*>(narrow), 6));
    // Byte 0x81 has no character of its own in the code page and maps to the unit of the same
    // number, so it survives the way there and back.
    const OLECHAR units[] = {0x20AC, 0x0160, 0x0178, 0x0081, 0x00E9, 0};
    EXPECT_VALUE_W(root(), OLESTR("Narrow"), REG_SZ, WideBytes(Wide(units, 6)));
    EXPECT_VALUE_A(root(), "Narrow", REG_SZ, NarrowBytes(std::string(narrow, 6)));

    // A unit without a byte becomes the code page's best fit, and only then '?'.
    const OLECHAR wide[] = {0x20AC, 0x0100, 0x0152, 0xFF21, 0x2212, 0x0080, 0x4E2D, 0xD800, 0};
    // Traced unit by unit: the euro sign gives 0x80, U+0100 and the full-width A give 'A', U+0152
    // gives 0x8C and the minus sign '-'. U+0080 has no byte, as 0x80 belongs to the euro sign, so
    // it becomes '?' like the Han character and the lone surrogate.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(root(), OLESTR("Wide"), 0, REG_SZ, reinterpret_cast<const BYTE*>(wide),
                                            sizeof wide));
    EXPECT_VALUE_A(root(), "Wide", REG_SZ, NarrowBytes(std::string("\x80" "A" "\x8C" "A-???", 9)));

    // Value names too: the euro sign written as a byte is found by its unit.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(root(), "\x80", 0, REG_BINARY, reinterpret_cast<const BYTE*>("\x01"), 1));
    const OLECHAR euro[] = {0x20AC, 0};
    EXPECT_VALUE_W(root(), euro, REG_BINARY, Bytes({1}));
}

TEST_F(RegistryConformance, WritingACountNeedsData) {
    // A count of 4 with no data is refused before a value is made, as the check for "W" below
    // shows.
    EXPECT_EQ(ERROR_NOACCESS, RegSetValueExW(root(), OLESTR("W"), 0, REG_BINARY, nullptr, 4));
    EXPECT_EQ(ERROR_NOACCESS, RegSetValueExA(root(), "A", 0, REG_BINARY, nullptr, 4));
    EXPECT_NO_VALUE_W(root(), OLESTR("W"));
    // A null pointer is accepted when the count is 0, and the result is an existing value of size
    // 0.
    EXPECT_EQ(ERROR_SUCCESS, RegSetValueExW(root(), OLESTR("Nothing"), 0, REG_SZ, nullptr, 0));
    EXPECT_VALUE_W(root(), OLESTR("Nothing"), REG_SZ, Bytes());
}

TEST_F(RegistryConformance, ValueNamesHaveALimit) {
    // The limit is 16383 units without the terminator; one more is refused on writing. Asking for
    // the longer name gives "not found" and not a parameter error.
    const Wide longest(16383, OLECHAR('v'));
    const Wide tooLong(16384, OLECHAR('v'));
    EXPECT_EQ(ERROR_SUCCESS, SetW(root(), longest.c_str(), REG_BINARY, {1}));
    EXPECT_VALUE_W(root(), longest.c_str(), REG_BINARY, Bytes({1}));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, SetW(root(), tooLong.c_str(), REG_BINARY, {1}));
    EXPECT_NO_VALUE_W(root(), tooLong.c_str());
    // The narrow call has the same limit: a letter 'n' becomes one unit, so 16384 of them are one
    // too many.
    const std::string narrowTooLong(16384, 'n');
    EXPECT_EQ(ERROR_INVALID_PARAMETER,
              RegSetValueExA(root(), narrowTooLong.c_str(), 0, REG_BINARY, reinterpret_cast<const BYTE*>("x"), 1));
}

}  // namespace
