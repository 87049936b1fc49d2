// The registry behaviours the service registry store relies on. The same cases run against
// the real registry under Wine and against qor's POSIX emulation; where the two disagree, the
// emulation is wrong. Output buffers are pre-filled with a sentinel byte, so an overflow or an
// output that was not written shows; helpers report the line of the case that called them.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "qor/platform.h"
#include "registry_tree.h"

namespace {

using qortest::DeleteRegistryTree;

// The tests work below this key of HKEY_LOCAL_MACHINE, and the fixture deletes it whole before and
// after each of them, so nothing worth keeping may live there.
constexpr char kRoot[] = "Software\\QOR Tests\\Conformance";
// The class is 23 characters long. The enumeration cases count on that: 24 is the smallest buffer
// that takes it with its terminator.
constexpr char kClass[] = "Application Global Data";
// Checks on char buffers cast the byte to unsigned char first: where char is signed, 0xBD would
// read as a negative number and not equal this constant.
constexpr unsigned char kSentinel = 0xBD;
// Marks DWORD outputs before a call, so that a result which happens to equal a likely old value,
// such as 0, is known to have been written.
constexpr DWORD kUntouched = 0xDEADBEEF;

using Bytes = std::vector<unsigned char>;
using Wide = std::basic_string<OLECHAR>;

// Serves two purposes: as an input that names no open key, and as the starting value of handle
// outputs, where it tells a call that cleared the handle from one that left it alone.
HKEY BogusHandle() { return reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x0BADF00C)); }

// The bytes of text as it lies in memory, including any NULs it holds.
Bytes NarrowBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }
// Lays the units out low byte first: U+20AC becomes AC 20. The length comes from the string and
// not from a NUL, so a terminator appears in the result only if the caller counted it in.
Bytes WideBytes(const Wide& text) {
    Bytes out(text.size() * 2);
    for (size_t i = 0; i < text.size(); ++i) {
        out[2 * i] = static_cast<unsigned char>(text[i] & 0xFF);
        out[2 * i + 1] = static_cast<unsigned char>(text[i] >> 8);
    }
    return out;
}

// Owns one registry handle.
class Key {
public:
    Key() = default;
    // Closing in the destructor means that a test left early by a failed ASSERT does not leave its
    // handles open.
    ~Key() { Reset(); }
    // Copying is forbidden because two owners of one handle would close it twice.
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    // Gives an API call the place to store its handle. What was held before is closed first, so
    // one Key can serve a row of calls, and the slot is null if the call fails without writing it.
    // The old handle is gone even when the new call fails.
    HKEY* Out() {
        Reset();
        return &handle_;
    }
    HKEY get() const { return handle_; }
    // For a handle the test closed itself.
    void Forget() { handle_ = nullptr; }
    // Closes at most once, since the handle is cleared afterwards, and may be called again at
    // will. Tests that close the raw handle themselves must call Forget, or the destructor would
    // close that value a second time.
    void Reset() {
        if (handle_ != nullptr) RegCloseKey(handle_);
        handle_ = nullptr;
    }

private:
    HKEY handle_ = nullptr;
};

// Gives each test an empty key of its own to work in. Tests may leave subkeys, values and volatile
// keys behind, because the tree is removed on both sides of the run.
class RegistryConformance : public testing::Test {
protected:
    void SetUp() override {
        // Removes what an interrupted earlier run may have left. Success is expected here although
        // normally there is nothing to delete.
        ASSERT_EQ(ERROR_SUCCESS, DeleteRegistryTree(HKEY_LOCAL_MACHINE, kRoot));
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, kRoot, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                                 KEY_ALL_ACCESS, nullptr, root_.Out(), nullptr));
    }
    void TearDown() override {
        // The root handle is closed before the tree is deleted, so that the fixture holds no
        // handle to a key that is gone.
        root_.Reset();
        EXPECT_EQ(ERROR_SUCCESS, DeleteRegistryTree(HKEY_LOCAL_MACHINE, kRoot));
    }

    HKEY root() const { return root_.get(); }

    // Creates a key below the test root (and its missing levels) and closes it again.
    LONG Make(const char* path, const char* keyClass = nullptr, DWORD options = REG_OPTION_NON_VOLATILE,
              HKEY parent = nullptr) {
        // The handle lives only as long as this call: the return value is computed first, then the
        // destructor closes the key.
        Key key;
        // A null parent stands for the test root, so a call on a null handle cannot be tested
        // through this helper. The API takes the class as a pointer to non-const, hence the cast.
        return RegCreateKeyExA(parent != nullptr ? parent : root(), path, 0, const_cast<char*>(keyClass), options,
                               KEY_ALL_ACCESS, nullptr, key.Out(), nullptr);
    }
    LONG Open(const char* path, REGSAM access, Key* key, HKEY parent = nullptr) {
        // The Key passed in loses its former handle through Out, whether or not the open succeeds.
        return RegOpenKeyExA(parent != nullptr ? parent : root(), path, 0, access, key->Out());
    }

private:
    Key root_;
};

// ---- helpers reporting the caller's line ------------------------------------------------------

// The subkeys of key in enumeration order, each read into a sentinel-filled buffer.
#define EXPECT_SUBKEYS(key, ...) ExpectSubkeys(__LINE__, key, std::vector<std::string>{__VA_ARGS__})
// Walks one index further than the names expected, so both a missing and a surplus subkey fail.
// With an empty list the first call must already report the end, which is how tests check that a
// key has no subkeys.
void ExpectSubkeys(int line, HKEY key, const std::vector<std::string>& expected) {
    testing::ScopedTrace trace(__FILE__, line, "subkeys");
    for (DWORD i = 0; i <= expected.size(); ++i) {
        char name[300];
        std::memset(name, kSentinel, sizeof name);
        // The call is told of 299 bytes of a 300-byte buffer, so a sentinel byte is left behind
        // even the longest name that fits with its terminator.
        DWORD length = 299;
        const LONG error = RegEnumKeyExA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
        // Past the end the name buffer has to stay as it was filled.
        if (i == expected.size()) {
            EXPECT_EQ(ERROR_NO_MORE_ITEMS, error) << "past the end";
            EXPECT_EQ(kSentinel, static_cast<unsigned char>(name[0]));
            break;
        }
        ASSERT_EQ(ERROR_SUCCESS, error) << "index " << i;
        EXPECT_EQ(expected[i].size(), length) << "index " << i;
        // The cap keeps the string inside the buffer if a wrong length is reported; the check on
        // the length above tells of the error itself.
        EXPECT_EQ(expected[i], std::string(name, std::min<size_t>(length, 298))) << "index " << i;
        EXPECT_EQ(0, name[length]) << "index " << i;
        // The byte right behind the terminator must be untouched: for "One" the NUL is at index 3
        // and the sentinel at index 4.
        EXPECT_EQ(kSentinel, static_cast<unsigned char>(name[length + 1])) << "index " << i;
    }
}

// The class of the first subkey of key, through RegEnumKeyExA's class output.
#define EXPECT_FIRST_SUBKEY_CLASS(key, name, keyClass) ExpectFirstSubkeyClass(__LINE__, key, name, keyClass)
// A key's class is read here through its parent's enumeration, at index 0. The key of interest
// must therefore sort first among its siblings.
void ExpectFirstSubkeyClass(int line, HKEY key, const std::string& expectedName, const std::string& expectedClass) {
    testing::ScopedTrace trace(__FILE__, line, "class");
    char name[100];
    char keyClass[100];
    std::memset(keyClass, kSentinel, sizeof keyClass);
    // Both lengths go in as room including the terminator and come out as characters without it,
    // so the same variables are checked after the call.
    DWORD nameLength = sizeof name;
    DWORD classLength = sizeof keyClass;
    ASSERT_EQ(ERROR_SUCCESS, RegEnumKeyExA(key, 0, name, &nameLength, nullptr, keyClass, &classLength, nullptr));
    EXPECT_EQ(expectedName, std::string(name, nameLength));
    EXPECT_EQ(expectedClass.size(), classLength);
    EXPECT_EQ(expectedClass, std::string(keyClass, std::min<size_t>(classLength, 99)));
    EXPECT_EQ(0, keyClass[classLength]);
}

// Reads a value through the UTF-16 call into a buffer of exactly its size and checks type and
// bytes, and that nothing was written past them.
#define EXPECT_VALUE_W(key, name, type, bytes) ExpectValue(__LINE__, key, name, nullptr, type, bytes)
#define EXPECT_VALUE_A(key, name, type, bytes) ExpectValue(__LINE__, key, nullptr, name, type, bytes)
// The name that is not null selects the call, with wideName looked at first. The default value has
// to be asked for with an empty string for that reason: a null wide name would turn the check into
// a narrow one.
void ExpectValue(int line, HKEY key, const OLECHAR* wideName, const char* narrowName, DWORD expectedType,
                 const Bytes& expected) {
    testing::ScopedTrace trace(__FILE__, line, wideName != nullptr ? "value (UTF-16 call)" : "value (narrow call)");
    auto query = [&](DWORD* type, BYTE* data, DWORD* size) {
        return wideName != nullptr ? RegQueryValueExW(key, wideName, nullptr, type, data, size)
                                   : RegQueryValueExA(key, narrowName, nullptr, type, data, size);
    };
    DWORD type = kUntouched;
    DWORD size = kUntouched;
    ASSERT_EQ(ERROR_SUCCESS, query(&type, nullptr, &size)) << "size query";
    EXPECT_EQ(expectedType, type) << "size query";
    // This one ends the helper on failure, because the size goes straight into the second call as
    // the room available while the buffer is built from the expected size. Past this point the two
    // are known to be equal.
    ASSERT_EQ(expected.size(), size) << "size query";

    // Four sentinel bytes follow the exact size of the data. As the call is told of no spare room,
    // it must not add a terminator to unterminated text either.
    Bytes buffer(expected.size() + 4, kSentinel);
    // Marked afresh, so the second call has to report the type itself and cannot live on the
    // answer to the size query.
    type = kUntouched;
    ASSERT_EQ(ERROR_SUCCESS, query(&type, buffer.data(), &size));
    EXPECT_EQ(expectedType, type);
    EXPECT_EQ(expected.size(), size);
    EXPECT_EQ(expected, Bytes(buffer.begin(), buffer.begin() + expected.size()));
    EXPECT_EQ(Bytes(4, kSentinel), Bytes(buffer.end() - 4, buffer.end())) << "written past the data";
}

#define EXPECT_NO_VALUE_W(key, name) ExpectNoValueW(__LINE__, key, name)
// Asks with ample room, so that "not found" cannot be mistaken for a buffer too small, and checks
// that none of the 16 bytes changed.
void ExpectNoValueW(int line, HKEY key, const OLECHAR* name) {
    testing::ScopedTrace trace(__FILE__, line, "missing value");
    unsigned char buffer[16];
    std::memset(buffer, kSentinel, sizeof buffer);
    DWORD size = sizeof buffer;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExW(key, name, nullptr, nullptr, buffer, &size));
    EXPECT_EQ(Bytes(16, kSentinel), Bytes(buffer, buffer + 16));
}

// The count comes from the vector, which lets tests store odd lengths and unterminated text
// exactly as given. An empty vector makes a count of 0, where the data pointer may be null.
LONG SetW(HKEY key, const OLECHAR* name, DWORD type, const Bytes& data) {
    return RegSetValueExW(key, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
}

// ---- keys: create, open, names ----------------------------------------------------------------

TEST_F(RegistryConformance, CreateMakesEveryMissingLevelAndReportsWhatItDid) {
    Key key;
    DWORD disposition = kUntouched;
    // One call makes three levels at once. The disposition speaks of the last level: new here,
    // found again below under another case.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root(), "One\\Two\\Three", 0, const_cast<char*>(kClass),
                                             REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, key.Out(), &disposition));
    EXPECT_NE(nullptr, key.get());
    EXPECT_EQ(static_cast<DWORD>(REG_CREATED_NEW_KEY), disposition);

    disposition = kUntouched;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root(), "one\\TWO\\three", 0, nullptr, REG_OPTION_NON_VOLATILE,
                                             KEY_ALL_ACCESS, nullptr, key.Out(), &disposition));
    EXPECT_EQ(static_cast<DWORD>(REG_OPENED_EXISTING_KEY), disposition);

    disposition = kUntouched;
    // Two of the three levels exist by now, yet the answer is "created", because "Four" itself is
    // new.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root(), "One\\Two\\Four", 0, const_cast<char*>(kClass),
                                             REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, key.Out(), &disposition));
    EXPECT_EQ(static_cast<DWORD>(REG_CREATED_NEW_KEY), disposition);
    // The disposition is optional and may be null.
    EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root(), "Five", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                             nullptr, key.Out(), nullptr));

    for (const char* level : {"One", "One\\Two", "One\\Two\\Three", "One\\Two\\Four"}) {
        EXPECT_EQ(ERROR_SUCCESS, Open(level, KEY_READ, &key)) << level;
    }
    // Every level the call created carries the class.
    EXPECT_SUBKEYS(root(), "Five", "One");
    // The classes are read through the parents, so handles to "One" and "One\Two" are needed.
    // "Four" sorts before "Three", which makes it the first subkey of "Two".
    Key one, two;
    ASSERT_EQ(ERROR_SUCCESS, Open("One", KEY_READ, &one));
    ASSERT_EQ(ERROR_SUCCESS, Open("One\\Two", KEY_READ, &two));
    EXPECT_FIRST_SUBKEY_CLASS(one.get(), "Two", kClass);
    EXPECT_FIRST_SUBKEY_CLASS(two.get(), "Four", kClass);
    EXPECT_SUBKEYS(two.get(), "Four", "Three");
}

TEST_F(RegistryConformance, KeyPathsAreSeparatedByBackslashes) {
    // A separator at the end adds no empty name, and two in a row count as one: the listing below
    // shows just "Doubled" and "Trailing". Opening treats repeated and closing separators the same
    // way.
    EXPECT_EQ(ERROR_SUCCESS, Make("Trailing\\"));
    EXPECT_EQ(ERROR_SUCCESS, Make("Doubled\\\\Inner"));
    EXPECT_SUBKEYS(root(), "Doubled", "Trailing");
    Key key;
    EXPECT_EQ(ERROR_SUCCESS, Open("Doubled\\Inner", KEY_READ, &key));
    EXPECT_EQ(ERROR_SUCCESS, Open("Doubled\\\\\\Inner\\\\", KEY_READ, &key));

    // A path that begins with a separator is refused by creating and opening alike. The output
    // starts as a non-null marker, so the null found afterwards must come from the call.
    HKEY out = BogusHandle();
    EXPECT_EQ(ERROR_BAD_PATHNAME,
              RegCreateKeyExA(root(), "\\Leading", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &out, nullptr));
    EXPECT_EQ(nullptr, out);
    out = BogusHandle();
    EXPECT_EQ(ERROR_BAD_PATHNAME, RegOpenKeyExA(root(), "\\Doubled", 0, KEY_READ, &out));
    EXPECT_EQ(nullptr, out);
    // The same listing as before the refused calls shows that they made no key.
    EXPECT_SUBKEYS(root(), "Doubled", "Trailing");
}

TEST_F(RegistryConformance, OpeningAMissingKeyFailsAndClearsTheHandle) {
    ASSERT_EQ(ERROR_SUCCESS, Make("Exists"));
    // The name can be missing at the first level, with a further level behind it, or below a key
    // that exists; the three give the same error.
    for (const char* path : {"Missing", "Missing\\Deeper", "Exists\\Missing"}) {
        HKEY out = BogusHandle();
        EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExA(root(), path, 0, KEY_READ, &out)) << path;
        EXPECT_EQ(nullptr, out) << path;
    }
}

TEST_F(RegistryConformance, AnEmptyPathOpensTheSameKeyAgain) {
    Key again, viaNull;
    ASSERT_EQ(ERROR_SUCCESS, Open("", KEY_ALL_ACCESS, &again));
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(root(), nullptr, 0, KEY_ALL_ACCESS, viaNull.Out()));
    // Opening the key again makes a second handle to the same key, not the same handle. The value
    // written through it is then seen through the root and through the handle opened with a null
    // path.
    EXPECT_NE(root(), again.get());
    ASSERT_EQ(ERROR_SUCCESS, SetW(again.get(), OLESTR("Shared"), REG_BINARY, {1, 2, 3}));
    EXPECT_VALUE_W(root(), OLESTR("Shared"), REG_BINARY, Bytes({1, 2, 3}));
    EXPECT_VALUE_W(viaNull.get(), OLESTR("Shared"), REG_BINARY, Bytes({1, 2, 3}));
}

TEST_F(RegistryConformance, NamesCompareWithoutCaseAndKeepTheCaseTheyWereMadeWith) {
    ASSERT_EQ(ERROR_SUCCESS, Make("MixedCase"));
    // The two accented letters are one letter in its two cases, bytes 0xC9 and 0xE9, so the lookup
    // below swaps both and has to find the key.
    ASSERT_EQ(ERROR_SUCCESS, Make("\xC9t\xE9"));  // Été
    Key key;
    EXPECT_EQ(ERROR_SUCCESS, Open("mIXEDcASE", KEY_READ, &key));
    EXPECT_EQ(ERROR_SUCCESS, Open("\xE9T\xC9", KEY_READ, &key));
    DWORD disposition = kUntouched;
    // Creating under another spelling opens the key and does not rename it: the listing still
    // shows "MixedCase".
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(root(), "MIXEDCASE", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.Out(), &disposition));
    EXPECT_EQ(static_cast<DWORD>(REG_OPENED_EXISTING_KEY), disposition);
    EXPECT_SUBKEYS(root(), "MixedCase", "\xC9t\xE9");
}

TEST_F(RegistryConformance, NarrowNamesAreTextOfTheAnsiCodePage) {
    // The narrow calls read names in Windows-1252, so its letters beyond Latin-1 meet their other
    // case like any letter; lookalikes and the code page's unassigned bytes stay apart.
    struct Case {
        const char* made;
        const char* opened;
        bool same;
    };
    // The number at the end of each name keeps the rows independent, because the keys stay in
    // place. It stands in a literal of its own, as "\x8A1" would be read as one longer hex escape.
    const Case cases[] = {
        {"\x8A" "1", "\x9A" "1", true},   // S with caron
        {"\x9F" "2", "\xFF" "2", true},   // Y with diaeresis
        {"\x8C" "3", "\x9C" "3", true},   // ligature OE
        {"\x8E" "4", "\x9E" "4", true},   // Z with caron
        {"\x8A" "5", "S5", false},         // an accent makes another letter
        {"\x83" "6", "f6", false},         // f with hook
        {"\x81" "7", "\x8D" "7", false},  // unassigned bytes are units of their own
        {"\x80" "8", "\xA4" "8", false},  // the euro sign is not the currency sign
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "made as " << c.made);
        // The keys made here are listed after the loop in the order of their lower-case units:
        // U+0081, U+00FF, U+0153, U+0161 twice, U+017E, U+0192 and U+20AC. Byte order would give
        // another list.
        ASSERT_EQ(ERROR_SUCCESS, Make(c.made));
        Key key;
        EXPECT_EQ(c.same ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND, Open(c.opened, KEY_READ, &key));
    }
    // A key keeps the name it was made with, whichever case opens it.
    EXPECT_SUBKEYS(root(), "\x81" "7", "\x9F" "2", "\x8C" "3", "\x8A" "1", "\x8A" "5", "\x8E" "4", "\x83" "6",
                   "\x80" "8");
}

TEST_F(RegistryConformance, NarrowNamesEnumerateByTheirUnicodeLetters) {
    // The platform orders names by their UTF-16 form: Windows-1252's own letters and signs, whose
    // bytes lie below Latin-1's, come after every Latin-1 letter.
    for (const char* name : {"\x99", "\x80", "\x85", "\x91", "\x96", "\x83", "\x8A", "\x8C", "\xFF", "\xE9", "\xA0",
                             "\x81", "z"}) {
        ASSERT_EQ(ERROR_SUCCESS, Make(name)) << name;
    }
    // In units the order is U+007A, 81, A0, E9, FF, 0152, 0160, 0192, 2013, 2018, 2026, 20AC,
    // 2122. Bytes 0x8C and 0x8A change places, since U+0152 lies below U+0160, and 0x99 comes last
    // as U+2122.
    EXPECT_SUBKEYS(root(), "z", "\x81", "\xA0", "\xE9", "\xFF", "\x8C", "\x8A", "\x83", "\x96", "\x91", "\x85",
                   "\x80", "\x99");
}

TEST_F(RegistryConformance, NamesAreTakenLiterally) {
    // The names hold characters that mean something in patterns, in quoted text or in SQL
    // statements. An emulation that pastes names into any of these would lose, merge or misread
    // them.
    const std::vector<std::string> names = {
        "100%", "a_c", "it's", "say \"hi\"", "[x]", "*", "?", "a.b", "'); DELETE FROM keys; --", "\xA0\xFF"};
    for (const auto& name : names) ASSERT_EQ(ERROR_SUCCESS, Make(name.c_str())) << name;
    // This key is the bait for the patterns below: "a%", "a?c" and "a*" would find it if they were
    // taken as wildcards, and "10_%" would find "100%".
    ASSERT_EQ(ERROR_SUCCESS, Make("abc"));
    Key key;
    for (const auto& name : names) EXPECT_EQ(ERROR_SUCCESS, Open(name.c_str(), KEY_READ, &key)) << name;
    // Wildcards of pattern matching match nothing but themselves.
    for (const char* lookalike : {"a%", "a_", "ab_", "10_%", "a?c", "a*", "[a]"}) {
        EXPECT_EQ(ERROR_FILE_NOT_FOUND, Open(lookalike, KEY_READ, &key)) << lookalike;
    }
    // The full listing shows that each name came through unchanged and that the lookups made
    // nothing.
    EXPECT_SUBKEYS(root(), "'); DELETE FROM keys; --", "*", "100%", "?", "[x]", "a.b", "a_c", "abc", "it's",
                   "say \"hi\"", "\xA0\xFF");
}

// The names are made out of order, so the listing cannot be right merely by following the order of
// creation.
TEST_F(RegistryConformance, SubkeysEnumerateInThePlatformOrder) {
    // Names compare as their lower-case forms, so '_' and the other marks between 'Z' and 'a'
    // sort before every letter.
    for (const char* name : {"Zeta", "alpha", "_under", "a_b", "ab", "AB2", "[br", "^car", "`tick", "~til", "{cur",
                             "|bar", "}", "1num", "-dash", "\xE9t\xE9", "zz", "\xC9T", "\xFF", "\xD7x", "\xF7y", "Ab1",
                             "aB0", "\xB5mu", "a b", "a.b"}) {
        ASSERT_EQ(ERROR_SUCCESS, Make(name)) << name;
    }
    // '_' is 0x5F, between 'Z' (0x5A) and 'a' (0x61); compared as upper case it would come after
    // the letters. "aB0", "Ab1" and "AB2" follow their digits, since case plays no part. Beyond
    // ASCII the units go on upwards, from U+00B5 to U+00FF.
    EXPECT_SUBKEYS(root(), "-dash", "1num", "[br", "^car", "_under", "`tick", "a b", "a.b", "a_b", "ab", "aB0", "Ab1",
                   "AB2", "alpha", "Zeta", "zz", "{cur", "|bar", "}", "~til", "\xB5mu", "\xD7x", "\xC9T", "\xE9t\xE9",
                   "\xF7y", "\xFF");
    char name[64];
    // There are 26 subkeys, so index 26 is the first past the end. The largest DWORD checks that
    // an index does not wrap round or turn negative on its way to the lookup.
    for (DWORD index : {26u, 27u, 1000u, 0xFFFFFFFFu}) {
        DWORD length = sizeof name;
        EXPECT_EQ(ERROR_NO_MORE_ITEMS, RegEnumKeyExA(root(), index, name, &length, nullptr, nullptr, nullptr, nullptr))
            << index;
    }
}

TEST_F(RegistryConformance, EnumerationRefusesANameThatDoesNotFit) {
    // The store reads subkey names into 50 characters, terminator included.
    struct Case {
        size_t nameLength;
        DWORD capacity;
        LONG expected;
    };
    // The capacity counts the terminator: a name of 49 fits into 50 and one of 50 does not, while
    // 256, the longest name, needs 257. Room for 0 is refused in the same way.
    const Case cases[] = {{1, 50, ERROR_SUCCESS}, {49, 50, ERROR_SUCCESS}, {50, 50, ERROR_MORE_DATA},
                          {51, 50, ERROR_MORE_DATA}, {120, 50, ERROR_MORE_DATA}, {256, 50, ERROR_MORE_DATA},
                          {50, 51, ERROR_SUCCESS}, {256, 257, ERROR_SUCCESS}, {256, 256, ERROR_MORE_DATA},
                          {2, 2, ERROR_MORE_DATA}, {2, 0, ERROR_MORE_DATA}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "name of " << c.nameLength << ", room for " << c.capacity);
        // Each row starts with a new, empty holder, so the name under test is its one subkey, at
        // index 0.
        ASSERT_EQ(ERROR_SUCCESS, DeleteRegistryTree(root(), "Holder"));
        Key holder;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root(), "Holder", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                                 holder.Out(), nullptr));
        const std::string name(c.nameLength, 'N');
        ASSERT_EQ(ERROR_SUCCESS, Make(name.c_str(), nullptr, 0, holder.get()));

        char buffer[300];
        std::memset(buffer, kSentinel, sizeof buffer);
        DWORD length = c.capacity;
        EXPECT_EQ(c.expected, RegEnumKeyExA(holder.get(), 0, buffer, &length, nullptr, nullptr, nullptr, nullptr));
        if (c.expected == ERROR_SUCCESS) {
            EXPECT_EQ(c.nameLength, length);
            EXPECT_EQ(name, std::string(buffer, c.nameLength));
            EXPECT_EQ(0, buffer[c.nameLength]);
            EXPECT_EQ(kSentinel, static_cast<unsigned char>(buffer[c.nameLength + 1]));
        } else {
            // On refusal the length stays at the capacity passed in and does not tell the room
            // needed. This differs from reading a value, where the size needed is reported, so a
            // caller cannot size its buffer from this answer.
            EXPECT_EQ(c.capacity, length);
            EXPECT_EQ(kSentinel, static_cast<unsigned char>(buffer[0]));
        }
    }
}

TEST_F(RegistryConformance, EnumerationGivesTheClassWhenItFits) {
    ASSERT_EQ(ERROR_SUCCESS, Make("Classy", kClass));
    struct Case {
        DWORD capacity;
        LONG expected;
    };
    // The class has 23 characters: 24 takes it with its terminator, 23 lacks one byte and 5 cuts
    // it short. The name would fit in all three rows, yet it is withheld when the class does not
    // fit.
    for (const Case& c : {Case{23, ERROR_MORE_DATA}, Case{5, ERROR_MORE_DATA}, Case{24, ERROR_SUCCESS}}) {
        SCOPED_TRACE(testing::Message() << "room for " << c.capacity);
        char name[16], keyClass[64];
        std::memset(name, kSentinel, sizeof name);
        std::memset(keyClass, kSentinel, sizeof keyClass);
        DWORD nameLength = sizeof name;
        DWORD classLength = c.capacity;
        EXPECT_EQ(c.expected, RegEnumKeyExA(root(), 0, name, &nameLength, nullptr, keyClass, &classLength, nullptr));
        if (c.expected == ERROR_SUCCESS) {
            EXPECT_EQ(std::string("Classy"), std::string(name, nameLength));
            EXPECT_EQ(23u, classLength);
            EXPECT_STREQ(kClass, keyClass);
            // Index 23 holds the terminator, so 24 is the first byte that must be untouched.
            EXPECT_EQ(kSentinel, static_cast<unsigned char>(keyClass[24]));
        } else {
            // Neither output is written, nor either length.
            EXPECT_EQ(static_cast<DWORD>(sizeof name), nameLength);
            EXPECT_EQ(c.capacity, classLength);
            EXPECT_EQ(kSentinel, static_cast<unsigned char>(name[0]));
            EXPECT_EQ(kSentinel, static_cast<unsigned char>(keyClass[0]));
        }
    }
    // A length without a buffer learns the class's length.
    char name[16];
    DWORD nameLength = sizeof name;
    // The value going in is replaced by 23, the length without the terminator, although there is
    // no buffer for the class.
    DWORD classLength = 50;
    EXPECT_EQ(ERROR_SUCCESS, RegEnumKeyExA(root(), 0, name, &nameLength, nullptr, nullptr, &classLength, nullptr));
    EXPECT_EQ(23u, classLength);

    // Enumeration is asked for index 0, so "Classy" has to go before "Plain" can be the first
    // subkey. A key made without a class gives an empty one.
    ASSERT_EQ(ERROR_SUCCESS, DeleteRegistryTree(root(), "Classy"));
    ASSERT_EQ(ERROR_SUCCESS, Make("Plain"));
    EXPECT_FIRST_SUBKEY_CLASS(root(), "Plain", "");

    // The reserved pointer must be null; one that points to 0 is refused as well.
    DWORD reserved = 0;
    nameLength = sizeof name;
    EXPECT_EQ(ERROR_INVALID_PARAMETER, RegEnumKeyExA(root(), 0, name, &nameLength, &reserved, nullptr, nullptr, nullptr));
}

TEST_F(RegistryConformance, KeyNamesAndPathsHaveLimits) {
    EXPECT_EQ(ERROR_SUCCESS, Make(std::string(256, 'k').c_str()));
    // The limit is 256 characters for one name, wherever in the path the name stands.
    EXPECT_EQ(ERROR_INVALID_PARAMETER, Make(std::string(257, 'k').c_str()));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, Make(("S\\" + std::string(257, 'k')).c_str()));
    // A path argument is limited as a whole, whatever its names.
    std::string path;
    while (path.size() < 260) path += "p\\";
    // The loop stops at 260 characters, 130 times "p\". Replacing the last separator leaves 129
    // names "p" and a final "pq", a path at the limit made of short names.
    path.resize(260);
    path.back() = 'q';
    EXPECT_EQ(ERROR_SUCCESS, Make(path.c_str()));
    Key key;
    EXPECT_EQ(ERROR_SUCCESS, Open(path.c_str(), KEY_READ, &key));
    // With 261 characters the length of the whole path is what is refused, by creating, opening
    // and deleting alike. The error differs from the one for a name too long.
    path += "r";
    EXPECT_EQ(ERROR_MORE_DATA, Make(path.c_str()));
    EXPECT_EQ(ERROR_MORE_DATA, Open(path.c_str(), KEY_READ, &key));
    EXPECT_EQ(ERROR_MORE_DATA, RegDeleteKeyA(root(), path.c_str()));
}

TEST_F(RegistryConformance, AKeyNameMayHave256CharactersButNotMore) {
    // The longest path in the table is "a\" with 257 characters, 259 in all. That is within the
    // 260 allowed for a path, so the limit on a name is what decides each row.
    const std::string k255(255, 'k'), k256(256, 'k'), k257(257, 'k');
    struct Case {
        std::string made;   // a key made first; empty: none
        std::string path;
        LONG missing;       // opening the path before it is made
        LONG expected;      // making it, opening it, deleting it
        size_t firstName;   // the length of the first subkey of the test root then; 0: none
    };
    // The last two rows differ in whether "a" exists. If it does, opening gets as far as the long
    // name and refuses it; if not, opening stops at "a", which is not found. Creating gets past
    // "a" in both cases and fails at the long name.
    const Case cases[] = {
        {"", k255, ERROR_FILE_NOT_FOUND, ERROR_SUCCESS, 255},
        {"", k256, ERROR_FILE_NOT_FOUND, ERROR_SUCCESS, 256},
        {"", k256 + "\\", ERROR_FILE_NOT_FOUND, ERROR_SUCCESS, 256},
        {"", "a\\" + k256, ERROR_FILE_NOT_FOUND, ERROR_SUCCESS, 1},
        {"", k256 + "\\a", ERROR_FILE_NOT_FOUND, ERROR_SUCCESS, 256},
        {"", k257, ERROR_INVALID_PARAMETER, ERROR_INVALID_PARAMETER, 0},
        // A name too long is found where the walk down the path reaches it.
        {"a", "a\\" + k257, ERROR_INVALID_PARAMETER, ERROR_INVALID_PARAMETER, 1},
        {"", "a\\" + k257, ERROR_FILE_NOT_FOUND, ERROR_INVALID_PARAMETER, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.made.empty() ? "" : c.made + " made, then ") + std::to_string(c.path.size()) + " characters, " +
                     c.path.substr(0, 3) + "...");
        if (!c.made.empty()) {
            ASSERT_EQ(ERROR_SUCCESS, Make(c.made.c_str()));
        }
        Key key;
        // This must come before the key is made: it shows which error the bare path gives.
        EXPECT_EQ(c.missing, Open(c.path.c_str(), KEY_READ, &key)) << "opening it before it is made";
        EXPECT_EQ(c.expected, Make(c.path.c_str()));
        // What a refused path leaves of the levels before the name refused is the platform's
        // affair: past that, only the paths made.
        if (c.expected == ERROR_SUCCESS || !c.made.empty()) {
            EXPECT_EQ(c.expected, Open(c.path.c_str(), KEY_READ, &key));
            key.Reset();
            char name[300];
            DWORD length = sizeof name;
            ASSERT_EQ(ERROR_SUCCESS, RegEnumKeyExA(root(), 0, name, &length, nullptr, nullptr, nullptr, nullptr));
            // A path of two levels leaves its first level below the root, so "a\" with a long name
            // expects a length of 1.
            EXPECT_EQ(c.firstName, length);
            // Removes the last level of the path. Upper levels remain and are cleared below.
            EXPECT_EQ(c.expected, RegDeleteKeyA(root(), c.path.c_str()));
        }
        // Cuts the path at its first separator; without one, find returns npos and the whole path
        // is taken.
        const std::string first = c.path.substr(0, c.path.find('\\'));
        // A first name of 257 characters cannot have been made, so there is nothing to remove.
        // Otherwise the tree goes, and success is expected even if the deletion above has already
        // taken it.
        if (first.size() <= 256) {
            ASSERT_EQ(ERROR_SUCCESS, DeleteRegistryTree(root(), first.c_str()));
        }
        // Each row has to leave the root empty, or firstName of the next one would measure a
        // leftover.
        EXPECT_SUBKEYS(root());
    }
}

TEST_F(RegistryConformance, VolatileKeysKeepTheirOption) {
    // The option applies to both levels made by the call, which the next two refusals test one by
    // one: a lasting key may be made neither below the first level nor below the second.
    ASSERT_EQ(ERROR_SUCCESS, Make("Volatile\\Inner", nullptr, REG_OPTION_VOLATILE));
    // Both levels were made volatile, and nothing lasting may be made below them.
    EXPECT_EQ(ERROR_CHILD_MUST_BE_VOLATILE, Make("Volatile\\Lasting"));
    EXPECT_EQ(ERROR_CHILD_MUST_BE_VOLATILE, Make("Volatile\\Inner\\Lasting"));
    EXPECT_EQ(ERROR_CHILD_MUST_BE_VOLATILE, Make("Volatile\\Deeper\\Lasting"));
    Key key;
    // The refused call would have had to make "Deeper" on its way, and it left no such level
    // behind.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, Open("Volatile\\Deeper", KEY_READ, &key));
    EXPECT_EQ(ERROR_SUCCESS, Make("Volatile\\Second", nullptr, REG_OPTION_VOLATILE));
    DWORD disposition = kUntouched;
    // For a key that exists the option is not compared: asking for a lasting key opens the
    // volatile one without an error.
    EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root(), "Volatile", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                             nullptr, key.Out(), &disposition));
    EXPECT_EQ(static_cast<DWORD>(REG_OPENED_EXISTING_KEY), disposition);
}

// ---- values ------------------------------------------------------------------------------------

TEST_F(RegistryConformance, ValuesHoldExactlyTheBytesAndTypeGiven) {
    struct Case {
        const OLECHAR* name;
        DWORD type;
        Bytes data;
    };
    // The rows span text, raw bytes, two sizes of number, an unknown type, empty data and a list.
    // Zero bytes and bytes from 0x80 up are among them, which storage that treats values as
    // strings would cut or change.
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
    // Reading starts when the whole table has been written, so the values must live side by side
    // in one key without touching each other.
    for (const Case& c : cases) EXPECT_VALUE_W(root(), c.name, c.type, c.data);
    EXPECT_VALUE_A(root(), "Number", REG_DWORD, Bytes({0x42, 0x00, 0x41, 0x00}));

    // A value of 256 KiB checks that the size is not held to a small fixed buffer. Its bytes
    // follow a pattern in which neighbours differ by 7, modulo 256.
    Bytes large(256 * 1024);
    for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<unsigned char>(i * 7);
    ASSERT_EQ(ERROR_SUCCESS, SetW(root(), OLESTR("Large"), REG_BINARY, large));
    EXPECT_VALUE_W(root(), OLESTR("Large"), REG_BINARY, large);
}

TEST_F(RegistryConformance, TheDefaultValueHasTheEmptyName) {
    // Null as a name is accepted when writing and stands for the empty name, which reads the value
    // back.
    ASSERT_EQ(ERROR_SUCCESS, SetW(root(), nullptr, REG_BINARY, {7}));
    EXPECT_VALUE_W(root(), OLESTR(""), REG_BINARY, Bytes({7}));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(root(), "", 0, REG_BINARY, reinterpret_cast<const BYTE*>("\x08"), 1));
    DWORD size = 4;
    unsigned char data[4];
    // The narrow call takes a null name in the same sense and must see the byte written last, 8
    // and not 7.
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(root(), nullptr, nullptr, nullptr, data, &size));
    EXPECT_EQ(1u, size);
    EXPECT_EQ(8, data[0]);
}

TEST_F(RegistryConformance, ValueNamesCompareWithoutCase) {
    ASSERT_EQ(ERROR_SUCCESS, SetW(root(), OLESTR("MiXeD"), REG_BINARY, {1}));
    EXPECT_VALUE_W(root(), OLESTR("mixed"), REG_BINARY, Bytes({1}));
    EXPECT_VALUE_A(root(), "MIXED", REG_BINARY, Bytes({1}));
    // A changed spelling, type and length in one write: the value found afterwards under the first
    // spelling is the new one, since both spellings name a single value.
    ASSERT_EQ(ERROR_SUCCESS, SetW(root(), OLESTR("MIXED"), REG_DWORD, {2, 0, 0, 0}));
    EXPECT_VALUE_W(root(), OLESTR("MiXeD"), REG_DWORD, Bytes({2, 0, 0, 0}));

    // Beyond ASCII, a letter meets its lower-case form only where that form upper-cases back to it.
    struct Case {
        const OLECHAR* written;
        const OLECHAR* read;
        bool same;
    };
    // In the false rows the mapping does not hold in both directions. The Kelvin sign has 'k' as
    // its lower case, but 'k' goes back to the plain 'K'; the micro sign has a capital Mu, whose
    // lower case is another letter, U+03BC.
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
        DWORD size = 0;
        // A false row must be reported as missing. Finding the value there would mean that two
        // distinct names share one value.
        EXPECT_EQ(c.same ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND,
                  RegQueryValueExW(root(), c.read, nullptr, nullptr, nullptr, &size))
            << "written as U+" << std::hex << static_cast<unsigned>(c.written[0]);
    }
}

TEST_F(RegistryConformance, AMissingValueIsNotFoundAndNoBufferIsTouched) {
    // A value is present so that the lookups fail on the name and not because the key is empty.
    ASSERT_EQ(ERROR_SUCCESS, SetW(root(), OLESTR("Present"), REG_BINARY, {1}));
    EXPECT_NO_VALUE_W(root(), OLESTR("Absent"));
    EXPECT_NO_VALUE_W(root(), OLESTR(""));
    unsigned char buffer[8];
    std::memset(buffer, kSentinel, sizeof buffer);
    DWORD size = sizeof buffer;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExA(root(), "Absent", nullptr, nullptr, buffer, &size));
    EXPECT_EQ(Bytes(8, kSentinel), Bytes(buffer, buffer + 8));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExW(root(), OLESTR("Absent"), nullptr, nullptr, nullptr, nullptr));
    // A size query on a missing value gives the same error as a read.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExA(root(), "Absent", nullptr, nullptr, nullptr, &size));
}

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
    // The needed sizes follow from "abc" with its terminator, 4 units: 8 bytes in UTF-16 and 4
    // once converted. The number needs 4 bytes through either call.
    const Case cases[] = {
        {false, "Text", 0, REG_SZ, 8}, {false, "Text", 1, REG_SZ, 8}, {false, "Text", 4, REG_SZ, 8},
        {false, "Text", 7, REG_SZ, 8}, {true, "Text", 0, REG_SZ, 4},  {true, "Text", 3, REG_SZ, 4},
        {false, "Number", 3, REG_DWORD, 4}, {true, "Number", 2, REG_DWORD, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << (c.narrow ? " (narrow)" : " (UTF-16)") << ", room for "
                                        << c.capacity);
        // All 16 bytes are compared although the call knows of fewer, which catches both a partial
        // copy and one that ignores the capacity.
        unsigned char buffer[16];
        std::memset(buffer, kSentinel, sizeof buffer);
        DWORD type = kUntouched;
        DWORD size = c.capacity;
        const Wide wideName(c.name, c.name + std::strlen(c.name));
        const LONG error = c.narrow ? RegQueryValueExA(root(), c.name, nullptr, &type, buffer, &size)
                                    : RegQueryValueExW(root(), wideName.c_str(), nullptr, &type, buffer, &size);
        EXPECT_EQ(ERROR_MORE_DATA, error);
        EXPECT_EQ(c.needed, size);
        EXPECT_EQ(c.type, type);
        EXPECT_EQ(Bytes(16, kSentinel), Bytes(buffer, buffer + 16));
    }
}

TEST_F(RegistryConformance, ASizeQueryNeedsNoBuffer) {
    // The same stored text has two sizes: 8 bytes as it lies in the registry and 4 as the narrow
    // call would deliver it. A buffer sized by one call is not right for the other.
    ASSERT_EQ(ERROR_SUCCESS, SetW(root(), OLESTR("Text"), REG_SZ, WideBytes(Wide(OLESTR("abc"), 4))));
    DWORD type = kUntouched;
    DWORD size = kUntouched;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(root(), OLESTR("Text"), nullptr, &type, nullptr, &size));
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
    EXPECT_EQ(8u, size);
    size = kUntouched;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(root(), "Text", nullptr, nullptr, nullptr, &size));
    EXPECT_EQ(4u, size);  // the size of the converted text
    // With neither buffer nor size the call still succeeds for a value that exists, which sets it
    // apart from the refused form below: a buffer whose room is not given.
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(root(), OLESTR("Text"), nullptr, nullptr, nullptr, nullptr));

    unsigned char buffer[16];
    // The reserved argument is judged by the pointer, not by the 0 it points to.
    DWORD reserved = 0;
    size = sizeof buffer;
    EXPECT_EQ(ERROR_INVALID_PARAMETER, RegQueryValueExW(root(), OLESTR("Text"), nullptr, nullptr, buffer, nullptr));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, RegQueryValueExA(root(), "Text", nullptr, nullptr, buffer, nullptr));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, RegQueryValueExW(root(), OLESTR("Text"), &reserved, nullptr, buffer, &size));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, RegQueryValueExA(root(), "Text", &reserved, nullptr, buffer, &size));
}

TEST_F(RegistryConformance, TextReadWithRoomToSpareIsTerminated) {
    // The array holds an X where a terminator might be expected, so the platform cannot complete
    // the text on writing and the value really is stored unterminated.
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
    // The added NUL needs room for a whole character of the call's own kind: two bytes in UTF-16,
    // so 8 will do and 7 will not, and one byte in the narrow call, so 4 will do.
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
        // The vector reaches two bytes beyond the stated room, and the comparison below covers
        // them.
        Bytes buffer(c.capacity + 2, kSentinel);
        DWORD size = c.capacity;
        const Wide wideName(c.name, c.name + std::strlen(c.name));
        const LONG error = c.narrow ? RegQueryValueExA(root(), c.name, nullptr, nullptr, buffer.data(), &size)
                                    : RegQueryValueExW(root(), wideName.c_str(), nullptr, nullptr, buffer.data(), &size);
        ASSERT_EQ(ERROR_SUCCESS, error);
        // The size tells of the stored text without the NUL that was added, so a caller cannot
        // learn from it whether the text was terminated.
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
    // The count passed is 6 bytes in each row, which leaves the fourth unit outside. What that
    // unit holds decides for the three text types; for binary data it is ignored and 6 bytes stay
    // 6.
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
    // A terminator counted or left out gives the same 8 bytes for "abc". The list "a\0b" counted
    // as 3 gains one NUL and has 4 units. For the number, the 2 bytes are neither widened nor
    // completed.
    const NarrowCase narrowCases[] = {
        {"N followed by NUL", REG_SZ, "abc", 3, 8},   {"N followed by X", REG_SZ, "abcX", 3, 6},
        {"N counted", REG_SZ, "abc", 4, 8},           {"N list", REG_MULTI_SZ, "a\0b\0", 3, 8},
        {"N expandable", REG_EXPAND_SZ, "ab", 2, 6},  {"N number", REG_DWORD, "ab", 2, 2},
        {"N nothing", REG_SZ, "", 0, 0},
    };
    for (const NarrowCase& c : narrowCases) {
        ASSERT_EQ(ERROR_SUCCESS,
                  RegSetValueExA(root(), c.name, 0, c.type, reinterpret_cast<const BYTE*>(c.data), c.count));
        // Starting from a marker, a size of 0 for the empty text is known to be the call's own
        // answer.
        DWORD size = kUntouched;
        const Wide wideName(c.name, c.name + std::strlen(c.name));
        ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(root(), wideName.c_str(), nullptr, nullptr, nullptr, &size));
        EXPECT_EQ(c.stored, size) << c.name;
    }
}

TEST_F(RegistryConformance, NarrowCallsConvertTextAndPassOtherTypesUnchanged) {
    // Each of the three bytes becomes one unit with the same number, and the NUL counted in makes
    // the fourth: 8 bytes stored, 4 bytes when read back through the narrow call.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(root(), "Latin", 0, REG_SZ, reinterpret_cast<const BYTE*>("\xE9\xFF\xA0"), 4));
    EXPECT_VALUE_W(root(), OLESTR("Latin"), REG_SZ, Bytes({0xE9, 0, 0xFF, 0, 0xA0, 0, 0, 0}));
    EXPECT_VALUE_A(root(), "Latin", REG_SZ, NarrowBytes(std::string("\xE9\xFF\xA0", 4)));

    // A unit the single-byte text cannot hold becomes the default character.
    const OLECHAR han[] = OLESTR("a") OLESTR("\x4E2D");
    // Six bytes are 'a', the Han character and the NUL. The conversion on reading loses the
    // character, while the stored UTF-16 is not changed by it.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(root(), OLESTR("Han"), 0, REG_SZ, reinterpret_cast<const BYTE*>(han), 6));
    // The string is built with a count so that the terminator is part of what is compared.
    EXPECT_VALUE_A(root(), "Han", REG_SZ, NarrowBytes(std::string("a?\0", 3)));

    ASSERT_EQ(ERROR_SUCCESS,
              RegSetValueExA(root(), "List", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>("ab\0c\0\0"), 6));
    EXPECT_VALUE_W(root(), OLESTR("List"), REG_MULTI_SZ, WideBytes(Wide(OLESTR("ab\0c\0\0"), 6)));
    EXPECT_VALUE_A(root(), "List", REG_MULTI_SZ, NarrowBytes(std::string("ab\0c\0\0", 6)));

    ASSERT_EQ(ERROR_SUCCESS,
              RegSetValueExA(root(), "Expandable", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>("%x%"), 4));
    EXPECT_VALUE_W(root(), OLESTR("Expandable"), REG_EXPAND_SZ, WideBytes(Wide(OLESTR("%x%"), 4)));

    // Byte 0xE9 would become two bytes if it were taken as text; the binary type keeps the data at
    // 2 bytes.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(root(), "Binary", 0, REG_BINARY, reinterpret_cast<const BYTE*>("\xE9\x01"), 2));
    EXPECT_VALUE_W(root(), OLESTR("Binary"), REG_BINARY, Bytes({0xE9, 0x01}));

    // Stored UTF-16 of odd length: the narrow call sees only the whole units.
    const OLECHAR odd[] = OLESTR("abcX");
    // The count of 5 splits the third unit. Nothing is added or cut on writing, so the stray byte
    // remains visible to the UTF-16 call.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(root(), OLESTR("Odd"), 0, REG_SZ, reinterpret_cast<const BYTE*>(odd), 5));
    EXPECT_VALUE_W(root(), OLESTR("Odd"), REG_SZ, Bytes({'a', 0, 'b', 0, 'c'}));
    EXPECT_VALUE_A(root(), "Odd", REG_SZ, NarrowBytes("ab"));
}

TEST_F(RegistryConformance, NarrowTextIsConvertedInTheAnsiCodePage) {
    // Bytes 0x80 to 0x9F are Windows-1252's own characters, not the control units of Latin-1.
    const char narrow[] = "\x80\x8A\x9F\x81\xE9";
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(root(), "Narrow", 0, REG_SZ, reinterpret_cast<const BYTE*>(narrow), 6));
    // The first three bytes leave the Latin-1 range: 0x80 becomes U+20AC, 0x8A U+0160 and 0x9F
    // U+0178. The other two keep their numbers.
    const OLECHAR units[] = {0x20AC, 0x0160, 0x0178, 0x0081, 0x00E9, 0};
    EXPECT_VALUE_W(root(), OLESTR("Narrow"), REG_SZ, WideBytes(Wide(units, 6)));
    EXPECT_VALUE_A(root(), "Narrow", REG_SZ, NarrowBytes(std::string(narrow, 6)));

    // A unit without a byte becomes the code page's best fit, and only then '?'.
    const OLECHAR wide[] = {0x20AC, 0x0100, 0x0152, 0xFF21, 0x2212, 0x0080, 0x4E2D, 0xD800, 0};
    // Eight units and a terminator, 18 bytes, come back as 9 narrow bytes: one byte per unit,
    // whether it is exact, a best fit such as 'A' for U+0100, or '?'.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(root(), OLESTR("Wide"), 0, REG_SZ, reinterpret_cast<const BYTE*>(wide),
                                            sizeof wide));
    EXPECT_VALUE_A(root(), "Wide", REG_SZ, NarrowBytes(std::string("\x80" "A" "\x8C" "A-???", 9)));

    // Value names too: the euro sign written as a byte is found by its unit.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(root(), "\x80", 0, REG_BINARY, reinterpret_cast<const BYTE*>("\x01"), 1));
    // The name is spelt as a unit here so that the lookup goes through the UTF-16 call without any
    // conversion.
    const OLECHAR euro[] = {0x20AC, 0};
    EXPECT_VALUE_W(root(), euro, REG_BINARY, Bytes({1}));
}

TEST_F(RegistryConformance, WritingACountNeedsData) {
    // The two kinds of call refuse a count without data with the same error, and the refused write
    // leaves no value of that name.
    EXPECT_EQ(ERROR_NOACCESS, RegSetValueExW(root(), OLESTR("W"), 0, REG_BINARY, nullptr, 4));
    EXPECT_EQ(ERROR_NOACCESS, RegSetValueExA(root(), "A", 0, REG_BINARY, nullptr, 4));
    EXPECT_NO_VALUE_W(root(), OLESTR("W"));
    // Here the null pointer goes with a count of 0, which asks for no bytes to be read, and an
    // empty value is made.
    EXPECT_EQ(ERROR_SUCCESS, RegSetValueExW(root(), OLESTR("Nothing"), 0, REG_SZ, nullptr, 0));
    EXPECT_VALUE_W(root(), OLESTR("Nothing"), REG_SZ, Bytes());
}

TEST_F(RegistryConformance, ValueNamesHaveALimit) {
    // These are the last length accepted and the first refused, counted in units without the
    // terminator.
    const Wide longest(16383, OLECHAR('v'));
    const Wide tooLong(16384, OLECHAR('v'));
    EXPECT_EQ(ERROR_SUCCESS, SetW(root(), longest.c_str(), REG_BINARY, {1}));
    EXPECT_VALUE_W(root(), longest.c_str(), REG_BINARY, Bytes({1}));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, SetW(root(), tooLong.c_str(), REG_BINARY, {1}));
    // Reading with a name too long is an ordinary miss, not an error of its own.
    EXPECT_NO_VALUE_W(root(), tooLong.c_str());
    const std::string narrowTooLong(16384, 'n');
    EXPECT_EQ(ERROR_INVALID_PARAMETER,
              RegSetValueExA(root(), narrowTooLong.c_str(), 0, REG_BINARY, reinterpret_cast<const BYTE*>("x"), 1));
}

// ---- deletion ----------------------------------------------------------------------------------

TEST_F(RegistryConformance, AKeyWithSubkeysIsNotDeleted) {
    ASSERT_EQ(ERROR_SUCCESS, Make("Parent\\Child"));
    // A deletion does not reach down into subkeys: the parent is refused with "access denied" and
    // its child is still there. To remove a tree one has to start at the bottom, as the calls
    // below do, in another case than the keys were made with.
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyA(root(), "Parent"));
    Key key;
    EXPECT_EQ(ERROR_SUCCESS, Open("Parent\\Child", KEY_READ, &key));
    key.Reset();
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(root(), "PARENT\\CHILD"));
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(root(), "parent"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, Open("Parent", KEY_READ, &key));
    EXPECT_SUBKEYS(root());
}

TEST_F(RegistryConformance, DeletingWhatIsNotThereFails) {
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteKeyA(root(), "Missing"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteKeyA(root(), "Missing\\Deeper"));
    // Null is refused here, whereas an empty path means the key the handle stands for. A caller
    // that loses its path gets an error and not a deletion.
    EXPECT_EQ(ERROR_INVALID_PARAMETER, RegDeleteKeyA(root(), nullptr));
    EXPECT_EQ(ERROR_BAD_PATHNAME, RegDeleteKeyA(root(), "\\Missing"));
}

TEST_F(RegistryConformance, AKeyGoesWithItsValues) {
    Key key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root(), "Doomed", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.Out(), nullptr));
    ASSERT_EQ(ERROR_SUCCESS, SetW(key.get(), OLESTR("Value"), REG_BINARY, {1}));
    // The handle is closed before the key goes, so this test is about the values alone; handles
    // left open on a deleted key have a test of their own.
    key.Reset();
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyA(root(), "Doomed"));
    // The key made under the old name must start empty. Values kept by path and not by key would
    // come to light again here.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root(), "Doomed", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.Out(), nullptr));
    EXPECT_NO_VALUE_W(key.get(), OLESTR("Value"));
}

TEST_F(RegistryConformance, DeletingASubkeyNeedsNoRightsOnTheParentHandle) {
    ASSERT_EQ(ERROR_SUCCESS, Make("Holder\\ByReader"));
    ASSERT_EQ(ERROR_SUCCESS, Make("Holder\\ByNobody"));
    // One handle may read and the other was opened with no rights at all; both can name a subkey
    // to be deleted.
    Key reader, nobody;
    ASSERT_EQ(ERROR_SUCCESS, Open("Holder", KEY_READ, &reader));
    ASSERT_EQ(ERROR_SUCCESS, Open("Holder", 0, &nobody));
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(reader.get(), "ByReader"));
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(nobody.get(), "ByNobody"));
    // The reading handle stays good after its subkeys are gone and now finds none.
    EXPECT_SUBKEYS(reader.get());
}

TEST_F(RegistryConformance, AnEmptyPathDeletesTheKeyItself) {
    Key key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root(), "Self", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.Out(), nullptr));
    // The deletion works through the key's own open handle, and the key can no longer be opened by
    // its name.
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(key.get(), ""));
    Key again;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, Open("Self", KEY_READ, &again));
}

TEST_F(RegistryConformance, DeletingAKeyItselfNeedsNoRightsOnItsHandle) {
    // The key is opened afresh for deletion: what the handle may do does not matter.
    for (REGSAM access : {static_cast<REGSAM>(KEY_READ), static_cast<REGSAM>(KEY_NOTIFY), static_cast<REGSAM>(0)}) {
        SCOPED_TRACE(testing::Message() << "opened with 0x" << std::hex << access);
        // The key is made anew for each access, as the round before has deleted it.
        ASSERT_EQ(ERROR_SUCCESS, Make("Self"));
        Key self;
        ASSERT_EQ(ERROR_SUCCESS, Open("Self", access, &self));
        EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(self.get(), ""));
        Key again;
        EXPECT_EQ(ERROR_FILE_NOT_FOUND, Open("Self", KEY_READ, &again));
    }
    // A key with subkeys is still refused.
    ASSERT_EQ(ERROR_SUCCESS, Make("Parent\\Child"));
    Key parent;
    ASSERT_EQ(ERROR_SUCCESS, Open("Parent", KEY_READ, &parent));
    // The refusal comes from the subkey and not from the handle's rights: a handle opened with the
    // same access could delete a childless key above.
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyA(parent.get(), ""));
    EXPECT_SUBKEYS(root(), "Parent");
}

TEST_F(RegistryConformance, AHandleWhoseKeyWasDeletedFails) {
    Key doomed, reader;
    // Two handles to the key are opened before it is deleted, so the test can see that the
    // deletion reaches both and not just the one used for writing.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root(), "Doomed", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, doomed.Out(), nullptr));
    ASSERT_EQ(ERROR_SUCCESS, SetW(doomed.get(), OLESTR("Value"), REG_BINARY, {1}));
    ASSERT_EQ(ERROR_SUCCESS, Open("Doomed", KEY_READ, &reader));
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyA(root(), "Doomed"));
    // A key of the same name made afterwards is another key.
    ASSERT_EQ(ERROR_SUCCESS, Make("Doomed"));

    // The raw value is copied because it is used once more after Forget has emptied the Key.
    const HKEY h = doomed.get();
    unsigned char data[8];
    char name[50];
    struct Case {
        const char* what;
        LONG got;
    };
    // The lambdas exist to give each call a fresh length variable, which the API uses for input
    // and output.
    auto query = [&](HKEY k) {
        DWORD size = sizeof data;
        return RegQueryValueExW(k, OLESTR("Value"), nullptr, nullptr, data, &size);
    };
    auto queryNarrow = [&](HKEY k) {
        DWORD size = sizeof data;
        return RegQueryValueExA(k, "Value", nullptr, nullptr, data, &size);
    };
    auto enumerate = [&](HKEY k) {
        DWORD length = sizeof name;
        return RegEnumKeyExA(k, 0, name, &length, nullptr, nullptr, nullptr, nullptr);
    };
    Key opened;
    // The calls run while the table is built, in the order listed, and the results are compared
    // afterwards. They go to the old handles although a key "Doomed" exists again: a lookup by
    // path would reach that new key and succeed.
    const Case cases[] = {
        {"query", query(h)},
        {"narrow query", queryNarrow(h)},
        {"query through another handle", query(reader.get())},
        {"set", SetW(h, OLESTR("Value"), REG_BINARY, {2})},
        {"narrow set", RegSetValueExA(h, "Value", 0, REG_BINARY, reinterpret_cast<const BYTE*>("x"), 1)},
        {"enumerate", enumerate(h)},
        {"open itself", RegOpenKeyExA(h, "", 0, KEY_READ, opened.Out())},
        {"open below", RegOpenKeyExA(h, "Sub", 0, KEY_READ, opened.Out())},
        {"create below", RegCreateKeyExA(h, "Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, opened.Out(), nullptr)},
        {"delete below", RegDeleteKeyA(h, "Sub")},
        {"delete itself", RegDeleteKeyA(h, "")},
    };
    // The deleted key is reported ahead of other errors: opening the missing "Sub" gives this
    // error and not "not found".
    for (const Case& c : cases) EXPECT_EQ(ERROR_KEY_DELETED, c.got) << c.what;
    // A handle to a deleted key still has to be closed, and closing it works once. Forget then
    // keeps the destructor from closing it again, and the second close by hand shows that the
    // handle is gone.
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(doomed.get()));
    doomed.Forget();
    EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(h));
}

// ---- handles and rights ------------------------------------------------------------------------

TEST_F(RegistryConformance, HandleRightsAreChecked) {
    // The one subkey gives enumeration something to find at index 0, so a refusal can be told from
    // an empty key.
    ASSERT_EQ(ERROR_SUCCESS, Make("Guarded\\Sub"));
    {
        // The block closes this handle before the rows begin; the value it writes is what they
        // query.
        Key writer;
        ASSERT_EQ(ERROR_SUCCESS, Open("Guarded", KEY_ALL_ACCESS, &writer));
        ASSERT_EQ(ERROR_SUCCESS, SetW(writer.get(), OLESTR("Value"), REG_BINARY, {1}));
    }
    // One row tells which of the three kinds of work a handle opened with this access may do.
    struct Case {
        REGSAM access;
        bool set, query, enumerate;
    };
    // The generic rights act like their registry counterparts, GENERIC_READ like KEY_READ.
    // MAXIMUM_ALLOWED gives all three here, and the flag for the 64-bit view adds no right. Access
    // 0 opens the key and allows none of the three.
    const Case cases[] = {
        {KEY_READ, false, true, true},
        {KEY_WRITE, true, false, false},
        {KEY_QUERY_VALUE, false, true, false},
        {KEY_ENUMERATE_SUB_KEYS, false, false, true},
        {KEY_SET_VALUE, true, false, false},
        {0, false, false, false},
        {GENERIC_READ, false, true, true},
        {GENERIC_WRITE, true, false, false},
        {MAXIMUM_ALLOWED, true, true, true},
        {KEY_READ | KEY_WOW64_64KEY, false, true, true},
        {KEY_ALL_ACCESS, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "opened with 0x" << std::hex << c.access);
        Key key;
        ASSERT_EQ(ERROR_SUCCESS, Open("Guarded", c.access, &key));
        const LONG denied = ERROR_ACCESS_DENIED;
        // The UTF-16 and the narrow write are both tried, because the check has to stand in front
        // of each.
        EXPECT_EQ(c.set ? ERROR_SUCCESS : denied, SetW(key.get(), OLESTR("Value"), REG_BINARY, {2}));
        EXPECT_EQ(c.set ? ERROR_SUCCESS : denied,
                  RegSetValueExA(key.get(), "Value", 0, REG_BINARY, reinterpret_cast<const BYTE*>("\x03"), 1));
        // With a null buffer the size passed in does not matter, so the right alone decides the
        // outcome.
        DWORD size = 0;
        EXPECT_EQ(c.query ? ERROR_SUCCESS : denied,
                  RegQueryValueExW(key.get(), OLESTR("Value"), nullptr, nullptr, nullptr, &size));
        EXPECT_EQ(c.query ? ERROR_SUCCESS : denied, RegQueryValueExA(key.get(), "Value", nullptr, nullptr, nullptr, &size));
        // The right is checked before the value is looked for, and before the index.
        EXPECT_EQ(c.query ? ERROR_FILE_NOT_FOUND : denied,
                  RegQueryValueExW(key.get(), OLESTR("Absent"), nullptr, nullptr, nullptr, &size));
        char name[16];
        DWORD length = sizeof name;
        EXPECT_EQ(c.enumerate ? ERROR_SUCCESS : denied,
                  RegEnumKeyExA(key.get(), 0, name, &length, nullptr, nullptr, nullptr, nullptr));
        length = sizeof name;
        // Index 5 lies past the single subkey. A handle without the right hears "denied" and so
        // learns nothing of how many subkeys there are.
        EXPECT_EQ(c.enumerate ? ERROR_NO_MORE_ITEMS : denied,
                  RegEnumKeyExA(key.get(), 5, name, &length, nullptr, nullptr, nullptr, nullptr));
    }
    // A handle opened through another takes its rights from the key, not from that handle.
    Key reader, writer;
    ASSERT_EQ(ERROR_SUCCESS, Open("Guarded", KEY_READ, &reader));
    // The empty path opens the same key through the reading handle, this time for writing.
    ASSERT_EQ(ERROR_SUCCESS, Open("", KEY_WRITE, &writer, reader.get()));
    EXPECT_EQ(ERROR_SUCCESS, SetW(writer.get(), OLESTR("Value"), REG_BINARY, {4}));
    EXPECT_VALUE_W(reader.get(), OLESTR("Value"), REG_BINARY, Bytes({4}));
}

TEST_F(RegistryConformance, CreatingASubkeyNeedsNoRightsOnTheParentHandle) {
    // The new key's own rights decide, not those of the handle it is named through.
    const REGSAM cases[] = {KEY_NOTIFY, 0, KEY_READ, KEY_QUERY_VALUE, KEY_SET_VALUE};
    for (REGSAM access : cases) {
        SCOPED_TRACE(testing::Message() << "parent opened with 0x" << std::hex << access);
        // Without this, the subkeys of the round before would be found and the disposition would
        // not say "created".
        ASSERT_EQ(ERROR_SUCCESS, DeleteRegistryTree(root(), "Parent"));
        ASSERT_EQ(ERROR_SUCCESS, Make("Parent"));
        Key parent, child, deep;
        ASSERT_EQ(ERROR_SUCCESS, Open("Parent", access, &parent));
        DWORD disposition = kUntouched;
        EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExA(parent.get(), "Child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                                 child.Out(), &disposition));
        EXPECT_EQ(static_cast<DWORD>(REG_CREATED_NEW_KEY), disposition);
        // Two levels are made through the same handle, so the rule holds for the levels in between
        // as well.
        EXPECT_EQ(ERROR_SUCCESS,
                  RegCreateKeyExA(parent.get(), "Deep\\Deeper", 0, nullptr, 0, KEY_READ, nullptr, deep.Out(), nullptr));
        // The child was asked for with full access and can be written to, whatever the parent's
        // handle allows.
        EXPECT_EQ(ERROR_SUCCESS, SetW(child.get(), OLESTR("Value"), REG_BINARY, {1}));
        // Listing needs the right to enumerate, which some of the parent handles lack; a separate
        // handle is opened for it.
        Key reader;
        ASSERT_EQ(ERROR_SUCCESS, Open("Parent", KEY_READ, &reader));
        EXPECT_SUBKEYS(reader.get(), "Child", "Deep");
    }
}

TEST_F(RegistryConformance, CreateRefusesANonZeroReservedArgument) {
    // Refused before anything else is looked at, and no output is written.
    struct Case {
        HKEY parent;
        const char* path;
        DWORD reserved;
    };
    // Two rows carry a second mistake, a handle that is not open and a path with a leading
    // separator. The reserved argument has to be reported for them too, which fixes the order of
    // the checks.
    const Case cases[] = {
        {root(), "Reserved", 1}, {root(), "Reserved", 0x80000000}, {BogusHandle(), "Reserved", 1}, {root(), "\\Bad", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.path << ", reserved 0x" << std::hex << c.reserved);
        HKEY out = BogusHandle();
        DWORD disposition = kUntouched;
        EXPECT_EQ(ERROR_INVALID_PARAMETER, RegCreateKeyExA(c.parent, c.path, c.reserved, nullptr, 0, KEY_ALL_ACCESS,
                                                           nullptr, &out, &disposition));
        // The handle output keeps its marker here, unlike after a bad path, where it is set to
        // null.
        EXPECT_EQ(BogusHandle(), out);
        EXPECT_EQ(kUntouched, disposition);
    }
    EXPECT_SUBKEYS(root());
}

TEST_F(RegistryConformance, TheRootOpenedAgainIsItselfButCreatedAgainIsANewHandle) {
    // The cast gives both list elements one type; a bare nullptr beside a string literal would not
    // compile here.
    for (const char* path : {"", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(path == nullptr ? "null path" : "empty path");
        HKEY opened = nullptr;
        // The result is kept as a plain handle and not in a Key, as it is the predefined root
        // itself and nothing the test has to close.
        ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &opened));
        EXPECT_EQ(HKEY_LOCAL_MACHINE, opened);

        Key created;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_READ, nullptr,
                                                 created.Out(), nullptr));
        ASSERT_NE(nullptr, created.get());
        // Creating with the same path gives a new handle, which has to be closed like that of an
        // ordinary key.
        EXPECT_NE(HKEY_LOCAL_MACHINE, created.get());
        // It names the root, and it is a handle of its own: closed once, it is gone.
        Key below;
        EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExA(created.get(), kRoot, 0, KEY_READ, below.Out()));
        const HKEY handle = created.get();
        // The Key lets go of the handle before it is closed by hand twice, so that its destructor
        // does not close it a third time.
        created.Forget();
        EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(handle));
        EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(handle));
    }
}

TEST_F(RegistryConformance, OnlyOpenHandlesAreAccepted) {
    // On Windows a closed handle's value is handed out again by the next handle made, and the
    // test framework makes one (a thread handle) for its trace stack at the first trace: made
    // now, it cannot be the closed key's value that this test passes to every call below.
    { SCOPED_TRACE("closed handles"); }
    Key key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root(), "Closed", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.Out(), nullptr));
    // The value is kept after closing to serve as a handle that was once good. Forget follows so
    // that the Key does not close it again.
    const HKEY closed = key.get();
    ASSERT_EQ(ERROR_SUCCESS, RegCloseKey(closed));
    key.Forget();
    char name[16];
    DWORD length = sizeof name;
    DWORD size = 0;
    HKEY out = nullptr;
    // Three kinds of bad handle are tried: one closed, one null and one that was not handed out by
    // any call here. Each of the five calls must name the handle as the fault.
    for (HKEY bad : {closed, static_cast<HKEY>(nullptr), BogusHandle()}) {
        SCOPED_TRACE(testing::Message() << "handle " << bad);
        EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(bad));
        EXPECT_EQ(ERROR_INVALID_HANDLE, RegOpenKeyExA(bad, "x", 0, KEY_READ, &out));
        EXPECT_EQ(ERROR_INVALID_HANDLE, RegQueryValueExW(bad, OLESTR("x"), nullptr, nullptr, nullptr, &size));
        EXPECT_EQ(ERROR_INVALID_HANDLE, RegEnumKeyExA(bad, 0, name, &length, nullptr, nullptr, nullptr, nullptr));
        EXPECT_EQ(ERROR_INVALID_HANDLE, RegSetValueExA(bad, "x", 0, REG_BINARY, reinterpret_cast<const BYTE*>("x"), 1));
    }
    // The predefined root is never really closed.
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(HKEY_LOCAL_MACHINE));
    // Opening the test key through the root after it was "closed" proves that the root still
    // works.
    Key again;
    EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRoot, 0, KEY_READ, again.Out()));
}

// ---- enumerating while keys change, and long paths --------------------------------------------

// The name of the subkey at index, or "" with the error.
std::string SubkeyAt(HKEY key, DWORD index, LONG* error) {
    char name[64];
    DWORD length = sizeof name;
    *error = RegEnumKeyExA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
    // The empty string stands for a failure, so callers have to look at the error. The buffer of
    // 64 is ample for the short names used by the tests below.
    return *error == ERROR_SUCCESS ? std::string(name, length) : std::string();
}

TEST_F(RegistryConformance, AnEnumerationGoesOnAmongTheSubkeysAsTheyAreNow) {
    // A scan that read index 0 and 1 reads index 2 of the subkeys as they are when it does,
    // whatever changed between its steps. Each change below the scanned key: "+name" makes a
    // key, "-name" deletes one, "=name" sets a value of one.
    struct Case {
        const char* what;
        std::vector<std::string> changes;
        std::vector<std::string> rest;  // from index 2 on
    };
    // The start is b, d, f, h with b and d already read. Making "a" shifts the list, so index 2 is
    // d once more; deleting "b" moves h to index 2 and f is skipped. A value set or a key made one
    // level deeper changes nothing.
    const Case cases[] = {
        {"nothing", {}, {"f", "h"}},
        {"a subkey made before the position", {"+a"}, {"d", "f", "h"}},
        {"a subkey made after it", {"+e"}, {"e", "f", "h"}},
        {"the first subkey deleted", {"-b"}, {"h"}},
        {"the subkey at the position deleted", {"-d"}, {"h"}},
        {"the last subkey deleted", {"-h"}, {"f"}},
        {"a subkey made and deleted again", {"+c", "-c"}, {"f", "h"}},
        {"the subkey at the position made again in another case", {"-d", "+D"}, {"f", "h"}},
        {"one subkey deleted, another made", {"-b", "+g"}, {"g", "h"}},
        {"a value of the subkey at the position set", {"=d"}, {"f", "h"}},
        {"a key made below a subkey", {"+b\\inner"}, {"f", "h"}},
        {"every subkey deleted", {"-b", "-d", "-f", "-h"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row begins with the same four subkeys, whatever the row before did to them.
        ASSERT_EQ(ERROR_SUCCESS, DeleteRegistryTree(root(), "Scan"));
        for (const char* name : {"Scan\\b", "Scan\\d", "Scan\\f", "Scan\\h"}) ASSERT_EQ(ERROR_SUCCESS, Make(name));
        Key scanned;
        ASSERT_EQ(ERROR_SUCCESS, Open("Scan", KEY_READ, &scanned));
        LONG error = ERROR_SUCCESS;
        // These two reads put the scan in the middle of the list. An implementation that remembers
        // its place between calls has something to remember from here on, and the changes that
        // follow test whether it notices them.
        ASSERT_EQ("b", SubkeyAt(scanned.get(), 0, &error));
        ASSERT_EQ("d", SubkeyAt(scanned.get(), 1, &error));

        for (const std::string& change : c.changes) {
            // The first character is the kind of change and the rest is the name: "-d" deletes
            // "d", and "+b\inner" makes a key two levels down.
            const std::string name = change.substr(1);
            if (change[0] == '+') {
                ASSERT_EQ(ERROR_SUCCESS, Make(name.c_str(), nullptr, 0, scanned.get())) << change;
            } else if (change[0] == '-') {
                ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyA(scanned.get(), name.c_str())) << change;
            } else {
                // The handle is closed at the end of this branch, before the scan goes on.
                Key changed;
                ASSERT_EQ(ERROR_SUCCESS, Open(name.c_str(), KEY_SET_VALUE, &changed, scanned.get())) << change;
                ASSERT_EQ(ERROR_SUCCESS, SetW(changed.get(), OLESTR("Value"), REG_BINARY, {1})) << change;
            }
        }

        std::vector<std::string> rest;
        // The index keeps growing whatever was changed, as a client's loop would do. The loop ends
        // on any error, so the check behind it makes sure that it was the end of the list.
        for (DWORD index = 2;; ++index) {
            const std::string name = SubkeyAt(scanned.get(), index, &error);
            if (error != ERROR_SUCCESS) break;
            rest.push_back(name);
        }
        EXPECT_EQ(ERROR_NO_MORE_ITEMS, error);
        EXPECT_EQ(c.rest, rest);
    }
    EXPECT_EQ(ERROR_SUCCESS, DeleteRegistryTree(root(), "Scan"));
}

TEST_F(RegistryConformance, EnumerationsOfSeveralKeysAtOnceEachKeepTheirPlace) {
    // More keys than a client would scan at once, each read a step at a time in turn. Key k
    // has the subkeys "ak", "bk" and "ck": names of one key fall between those of another.
    constexpr int kKeys = 12;
    // For key 3 the names are "a3", "b3" and "c3".
    auto subkey = [](const char* letter, int k) { return letter + std::to_string(k); };
    for (int k = 0; k < kKeys; ++k) {
        for (const char* letter : {"a", "b", "c"}) {
            ASSERT_EQ(ERROR_SUCCESS, Make(("K" + std::to_string(k) + "\\" + subkey(letter, k)).c_str()));
        }
    }
    // The vector is made at its full size at once: a Key can be neither copied nor moved, so the
    // vector could not grow.
    std::vector<Key> keys(kKeys);
    for (int k = 0; k < kKeys; ++k) ASSERT_EQ(ERROR_SUCCESS, Open(("K" + std::to_string(k)).c_str(), KEY_READ, &keys[k]));
    const char* const letters[] = {"a", "b", "c"};
    // The index is the outer loop, so the keys take turns at each step and no key is read to its
    // end before the next one starts. Index 3 is past the end for all of them.
    for (DWORD index = 0; index <= 3; ++index) {
        for (int k = 0; k < kKeys; ++k) {
            SCOPED_TRACE(testing::Message() << "key " << k << ", index " << index);
            LONG error = ERROR_SUCCESS;
            const std::string name = SubkeyAt(keys[k].get(), index, &error);
            if (index == 3) {
                EXPECT_EQ(ERROR_NO_MORE_ITEMS, error);
            } else {
                EXPECT_EQ(ERROR_SUCCESS, error);
                EXPECT_EQ(subkey(letters[index], k), name);
            }
        }
    }

    // One key read by two scans at once, forwards, backwards, twice at one index and skipping.
    Key other;
    // A second handle to the first key: the two scans below share a key but not a position.
    ASSERT_EQ(ERROR_SUCCESS, Open("K0", KEY_READ, &other));
    struct Step {
        HKEY key;
        DWORD index;
        const char* name;  // null: past the end
    };
    // The steps go back from 2 to 1, repeat index 1, jump from 0 to 2 and return to 0 after the
    // end was reported. The answer must depend on the index given, not on the step before it.
    const Step steps[] = {{keys[0].get(), 0, "a0"}, {other.get(), 0, "a0"}, {keys[0].get(), 1, "b0"},
                          {other.get(), 1, "b0"},   {keys[0].get(), 2, "c0"}, {other.get(), 1, "b0"},
                          {keys[0].get(), 1, "b0"}, {other.get(), 0, "a0"},   {other.get(), 2, "c0"},
                          {keys[0].get(), 3, nullptr}, {other.get(), 2, "c0"}, {keys[0].get(), 0, "a0"}};
    int number = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "step " << number++ << ", index " << step.index);
        LONG error = ERROR_SUCCESS;
        const std::string name = SubkeyAt(step.key, step.index, &error);
        EXPECT_EQ(step.name != nullptr ? ERROR_SUCCESS : ERROR_NO_MORE_ITEMS, error);
        // Past the end SubkeyAt returns an empty name, which the null in the table stands for.
        EXPECT_EQ(step.name != nullptr ? step.name : "", name);
    }
}

TEST_F(RegistryConformance, LongPathsAreFollowedNameByName) {
    for (int depth = 1; depth <= 8; ++depth) {
        SCOPED_TRACE(testing::Message() << "depth " << depth);
        std::vector<std::string> levels;
        for (int level = 1; level <= depth; ++level) {
            // The first level carries the depth in its name, so paths of different depths share no
            // key: depth 3 gives "P3\L2\L3". Levels left over from one round cannot help the next.
            levels.push_back(level == 1 ? "P" + std::to_string(depth) : "L" + std::to_string(level));
        }
        auto join = [](const std::vector<std::string>& names) {
            std::string path;
            // A separator goes in front of each name but the first, so the path neither begins nor
            // ends with one.
            for (const std::string& name : names) path += (path.empty() ? "" : "\\") + name;
            return path;
        };
        const std::string path = join(levels);
        Key key;
        DWORD disposition = kUntouched;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root(), path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.Out(),
                                                 &disposition));
        EXPECT_EQ(static_cast<DWORD>(REG_CREATED_NEW_KEY), disposition);
        // The depth is stored as a mark, by which the key can be recognised when it is opened
        // along another spelling of the path.
        ASSERT_EQ(ERROR_SUCCESS, SetW(key.get(), OLESTR("Depth"), REG_DWORD, {static_cast<unsigned char>(depth), 0, 0, 0}));
        key.Reset();

        // Opened by its path in another case, it is the same key.
        std::string upper = path;
        // toupper is defined for values of unsigned char, hence the cast on the way in.
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        ASSERT_EQ(ERROR_SUCCESS, Open(upper.c_str(), KEY_READ, &key));
        EXPECT_VALUE_W(key.get(), OLESTR("Depth"), REG_DWORD, Bytes({static_cast<unsigned char>(depth), 0, 0, 0}));

        // A name missing at any level is not found, for opening and for deleting.
        for (int missing = 0; missing < depth; ++missing) {
            std::vector<std::string> wrong = levels;
            // One level at a time is replaced. For depth 3 that gives "Missing\L2\L3",
            // "P3\Missing\L3" and "P3\L2\Missing", so the walk has to fail at each level in turn.
            wrong[missing] = "Missing";
            const std::string wrongPath = join(wrong);
            Key none;
            EXPECT_EQ(ERROR_FILE_NOT_FOUND, Open(wrongPath.c_str(), KEY_READ, &none)) << wrongPath;
            EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteKeyA(root(), wrongPath.c_str())) << wrongPath;
        }

        // Creating below a level that exists makes only what is missing.
        for (int kept = 1; kept <= depth; ++kept) {
            // Keeps the first levels and hangs two new ones below them: with 2 kept of depth 3 the
            // path is "P3\L2\New\Newer".
            std::vector<std::string> made(levels.begin(), levels.begin() + kept);
            made.push_back("New");
            made.push_back("Newer");
            disposition = kUntouched;
            ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root(), join(made).c_str(), 0, nullptr, 0, KEY_READ, nullptr,
                                                     key.Out(), &disposition));
            EXPECT_EQ(static_cast<DWORD>(REG_CREATED_NEW_KEY), disposition) << join(made);
            // The same call again must find what the first one made, which shows that the key went
            // to the place the path names.
            ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root(), join(made).c_str(), 0, nullptr, 0, KEY_READ, nullptr,
                                                     key.Out(), &disposition));
            EXPECT_EQ(static_cast<DWORD>(REG_OPENED_EXISTING_KEY), disposition) << join(made);
            // The lower key goes first, as a key with subkeys would be refused; pop_back then
            // leaves the path of the one above. This clears the branch for the next round.
            EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(root(), join(made).c_str()));
            made.pop_back();
            EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(root(), join(made).c_str()));
        }

        // The deepest key deleted by its path; the one above it stays.
        key.Reset();
        ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyA(root(), path.c_str()));
        EXPECT_EQ(ERROR_FILE_NOT_FOUND, Open(path.c_str(), KEY_READ, &key));
        // At depth 1 the level above is the test root itself and has no path to open.
        if (depth > 1) {
            EXPECT_EQ(ERROR_SUCCESS, Open(join({levels.begin(), levels.end() - 1}).c_str(), KEY_READ, &key));
        }
    }

    // Below a key that was deleted, a long path is not looked for.
    Key gone;
    // The handle is kept open over the deletion, because the calls below need a handle whose key
    // is gone.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root(), "Gone", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, gone.Out(), nullptr));
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyA(root(), "Gone"));
    Key below;
    // The state of the key behind the handle is reported, not the missing "a" at the start of the
    // path, and opening, creating and deleting agree on that.
    EXPECT_EQ(ERROR_KEY_DELETED, RegOpenKeyExA(gone.get(), "a\\b\\c\\d\\e", 0, KEY_READ, below.Out()));
    EXPECT_EQ(ERROR_KEY_DELETED,
              RegCreateKeyExA(gone.get(), "a\\b\\c\\d\\e", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, below.Out(), nullptr));
    EXPECT_EQ(ERROR_KEY_DELETED, RegDeleteKeyA(gone.get(), "a\\b\\c\\d\\e"));
}

}  // namespace
