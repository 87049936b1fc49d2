// Keys: creating and opening them, their names, their order, their limits.
// One concept of the registry conformance cases; conformance.h holds what they share.
#include "conformance.h"

namespace {

using namespace qortest::conformance;

TEST_F(RegistryConformance, CreateMakesEveryMissingLevelAndReportsWhatItDid) {
    Key key;
    // The variable is preset before each call so that a call which leaves it unwritten fails the
    // comparison.
    DWORD disposition = kUntouched;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root(), "One\\Two\\Three", 0, const_cast<char*>(kClass),
                                             REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, key.Out(), &disposition));
    EXPECT_NE(nullptr, key.get());
    EXPECT_EQ(static_cast<DWORD>(REG_CREATED_NEW_KEY), disposition);

    disposition = kUntouched;
    // The same path in other cases opens the three existing levels instead of making new ones.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root(), "one\\TWO\\three", 0, nullptr, REG_OPTION_NON_VOLATILE,
                                             KEY_ALL_ACCESS, nullptr, key.Out(), &disposition));
    EXPECT_EQ(static_cast<DWORD>(REG_OPENED_EXISTING_KEY), disposition);

    disposition = kUntouched;
    // One and Two exist already, yet the call reports a new key: the disposition speaks of the
    // last name in the path, here Four.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root(), "One\\Two\\Four", 0, const_cast<char*>(kClass),
                                             REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, key.Out(), &disposition));
    EXPECT_EQ(static_cast<DWORD>(REG_CREATED_NEW_KEY), disposition);
    // The disposition is optional, and null is accepted for it.
    EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root(), "Five", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                             nullptr, key.Out(), nullptr));

    for (const char* level : {"One", "One\\Two", "One\\Two\\Three", "One\\Two\\Four"}) {
        EXPECT_EQ(ERROR_SUCCESS, Open(level, KEY_READ, &key)) << level;
    }
    // Every level the call created carries the class.
    EXPECT_SUBKEYS(root(), "Five", "One");
    Key one, two;
    ASSERT_EQ(ERROR_SUCCESS, Open("One", KEY_READ, &one));
    ASSERT_EQ(ERROR_SUCCESS, Open("One\\Two", KEY_READ, &two));
    // Two was only an intermediate level of the first call, and still has the class that was
    // passed for Three.
    EXPECT_FIRST_SUBKEY_CLASS(one.get(), "Two", kClass);
    // Four sorts before Three, so it is the first subkey although it was made later.
    EXPECT_FIRST_SUBKEY_CLASS(two.get(), "Four", kClass);
    EXPECT_SUBKEYS(two.get(), "Four", "Three");
}

TEST_F(RegistryConformance, KeyPathsAreSeparatedByBackslashes) {
    // A backslash at the end adds no level, and a run of them inside a path separates like a
    // single one. Only a leading backslash is refused, as the calls further down show.
    EXPECT_EQ(ERROR_SUCCESS, Make("Trailing\\"));
    EXPECT_EQ(ERROR_SUCCESS, Make("Doubled\\\\Inner"));
    EXPECT_SUBKEYS(root(), "Doubled", "Trailing");
    Key key;
    EXPECT_EQ(ERROR_SUCCESS, Open("Doubled\\Inner", KEY_READ, &key));
    EXPECT_EQ(ERROR_SUCCESS, Open("Doubled\\\\\\Inner\\\\", KEY_READ, &key));

    // The handle starts as a non-null value, so the null found afterwards must have been written
    // by the failing call. Create and open both clear it on a bad path.
    HKEY out = BogusHandle();
    EXPECT_EQ(ERROR_BAD_PATHNAME,
              RegCreateKeyExA(root(), "\\Leading", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &out, nullptr));
    EXPECT_EQ(nullptr, out);
    out = BogusHandle();
    EXPECT_EQ(ERROR_BAD_PATHNAME, RegOpenKeyExA(root(), "\\Doubled", 0, KEY_READ, &out));
    EXPECT_EQ(nullptr, out);
    // The refused creation has left no key behind.
    EXPECT_SUBKEYS(root(), "Doubled", "Trailing");
}

TEST_F(RegistryConformance, OpeningAMissingKeyFailsAndClearsTheHandle) {
    ASSERT_EQ(ERROR_SUCCESS, Make("Exists"));
    // The three paths miss at the only level, at the first of two and at the last of two; the
    // error and the cleared handle are the same for each.
    for (const char* path : {"Missing", "Missing\\Deeper", "Exists\\Missing"}) {
        HKEY out = BogusHandle();
        EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExA(root(), path, 0, KEY_READ, &out)) << path;
        EXPECT_EQ(nullptr, out) << path;
    }
}

TEST_F(RegistryConformance, AnEmptyPathOpensTheSameKeyAgain) {
    Key again, viaNull;
    ASSERT_EQ(ERROR_SUCCESS, Open("", KEY_ALL_ACCESS, &again));
    // Opening takes a null path like an empty one, whereas RegDeleteKeyA refuses null.
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(root(), nullptr, 0, KEY_ALL_ACCESS, viaNull.Out()));
    // The handle is a new one, but the key behind it is the same: the value set through it is read
    // back through the other two.
    EXPECT_NE(root(), again.get());
    ASSERT_EQ(ERROR_SUCCESS, SetW(again.get(), OLESTR("Shared"), REG_BINARY, {1, 2, 3}));
    EXPECT_VALUE_W(root(), OLESTR("Shared"), REG_BINARY, Bytes({1, 2, 3}));
    EXPECT_VALUE_W(viaNull.get(), OLESTR("Shared"), REG_BINARY, Bytes({1, 2, 3}));
}

TEST_F(RegistryConformance, NamesCompareWithoutCaseAndKeepTheCaseTheyWereMadeWith) {
    ASSERT_EQ(ERROR_SUCCESS, Make("MixedCase"));
    ASSERT_EQ(ERROR_SUCCESS, Make("\xC9t\xE9"));  // Été
    Key key;
    EXPECT_EQ(ERROR_SUCCESS, Open("mIXEDcASE", KEY_READ, &key));
    // This spelling swaps the case of all three letters. In Windows-1252, 0xC9 and 0xE9 are the
    // two cases of one accented letter, so folding only A to Z would miss the key.
    EXPECT_EQ(ERROR_SUCCESS, Open("\xE9T\xC9", KEY_READ, &key));
    DWORD disposition = kUntouched;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(root(), "MIXEDCASE", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.Out(), &disposition));
    EXPECT_EQ(static_cast<DWORD>(REG_OPENED_EXISTING_KEY), disposition);
    // The later call with "MIXEDCASE" opened the key without renaming it.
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
    // The digit at the end keeps the cases apart: 0x8A is used in the first and the fifth, and
    // without "1" and "5" both would make the same key. It stands in a literal of its own because
    // a hex escape takes in every hex digit that follows, so "\x8A1" would be read as one escape.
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
        ASSERT_EQ(ERROR_SUCCESS, Make(c.made));
        Key key;
        // Keys from earlier rounds remain, so a false match with one of them would fail here as
        // well.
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
    // Sorting by bytes would put 0x80 right after "z". By code unit the order is "z" at U+007A,
    // 0x81 at U+0081, 0xFF at U+00FF, then 0x8A at U+0160 or U+0161 by case, 0x83 at U+0192, 0x96
    // at U+2013, 0x80 at U+20AC and 0x99 at U+2122.
    EXPECT_SUBKEYS(root(), "z", "\x81", "\xA0", "\xE9", "\xFF", "\x8C", "\x8A", "\x83", "\x96", "\x91", "\x85",
                   "\x80", "\x99");
}

TEST_F(RegistryConformance, NamesAreTakenLiterally) {
    // Quotes, pattern characters and a piece of SQL are ordinary characters in a name. A store
    // that built queries or patterns from names would break on one of these.
    const std::vector<std::string> names = {
        "100%", "a_c", "it's", "say \"hi\"", "[x]", "*", "?", "a.b", "'); DELETE FROM keys; --", "\xA0\xFF"};
    for (const auto& name : names) ASSERT_EQ(ERROR_SUCCESS, Make(name.c_str())) << name;
    // This key is bait for the patterns below: "ab_" and "a?c" would find it if '_' or '?' stood
    // for any character.
    ASSERT_EQ(ERROR_SUCCESS, Make("abc"));
    Key key;
    for (const auto& name : names) EXPECT_EQ(ERROR_SUCCESS, Open(name.c_str(), KEY_READ, &key)) << name;
    // Wildcards of pattern matching match nothing but themselves.
    for (const char* lookalike : {"a%", "a_", "ab_", "10_%", "a?c", "a*", "[a]"}) {
        // Each lookalike differs from the names made. Read as a pattern, "10_%" would match "100%"
        // and "a%" would match "a_c".
        EXPECT_EQ(ERROR_FILE_NOT_FOUND, Open(lookalike, KEY_READ, &key)) << lookalike;
    }
    EXPECT_SUBKEYS(root(), "'); DELETE FROM keys; --", "*", "100%", "?", "[x]", "a.b", "a_c", "abc", "it's",
                   "say \"hi\"", "\xA0\xFF");
}

TEST_F(RegistryConformance, SubkeysEnumerateInThePlatformOrder) {
    // Names compare as their lower-case forms, so '_' and the other marks between 'Z' and 'a'
    // sort before every letter.
    for (const char* name : {"Zeta", "alpha", "_under", "a_b", "ab", "AB2", "[br", "^car", "`tick", "~til", "{cur",
                             "|bar", "}", "1num", "-dash", "\xE9t\xE9", "zz", "\xC9T", "\xFF", "\xD7x", "\xF7y", "Ab1",
                             "aB0", "\xB5mu", "a b", "a.b"}) {
        ASSERT_EQ(ERROR_SUCCESS, Make(name)) << name;
    }
    // "a_b" comes before "ab" because '_' (0x5F) is below 'b' (0x62); compared in upper case it
    // would come after, as 'B' is 0x42. "aB0", "Ab1" and "AB2" are ordered by their digits alone.
    // 0xC9 folds to 0xE9, which puts "\xC9T" after "\xD7x", and before "\xE9t\xE9" because its
    // folded form is a prefix of that name. 0xD7 and 0xF7 are signs without case and stay where
    // they are.
    EXPECT_SUBKEYS(root(), "-dash", "1num", "[br", "^car", "_under", "`tick", "a b", "a.b", "a_b", "ab", "aB0", "Ab1",
                   "AB2", "alpha", "Zeta", "zz", "{cur", "|bar", "}", "~til", "\xB5mu", "\xD7x", "\xC9T", "\xE9t\xE9",
                   "\xF7y", "\xFF");
    char name[64];
    // The 26 names take the indexes 0 to 25, so 26 is the first one past the end. The largest
    // value must not be taken for -1 or wrap round to a valid index.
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
    // A name fits when its length plus one for the terminator is at most the capacity. So 49 fits
    // into 50, since 49 + 1 = 50, while 50 needs 51. The pair 256 and 257 is the same edge for the
    // longest name allowed, and a capacity of 0 is refused like any other that is too small.
    const Case cases[] = {{1, 50, ERROR_SUCCESS}, {49, 50, ERROR_SUCCESS}, {50, 50, ERROR_MORE_DATA},
                          {51, 50, ERROR_MORE_DATA}, {120, 50, ERROR_MORE_DATA}, {256, 50, ERROR_MORE_DATA},
                          {50, 51, ERROR_SUCCESS}, {256, 257, ERROR_SUCCESS}, {256, 256, ERROR_MORE_DATA},
                          {2, 2, ERROR_MORE_DATA}, {2, 0, ERROR_MORE_DATA}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "name of " << c.nameLength << ", room for " << c.capacity);
        // Each round starts with a new Holder, so that the name under test is at index 0. In the
        // first round there is nothing to delete, and that counts as success.
        ASSERT_EQ(ERROR_SUCCESS, DeleteRegistryTree(root(), "Holder"));
        Key holder;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root(), "Holder", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                                 holder.Out(), nullptr));
        const std::string name(c.nameLength, 'N');
        ASSERT_EQ(ERROR_SUCCESS, Make(name.c_str(), nullptr, 0, holder.get()));

        // The buffer is larger than any capacity passed, so there is still a byte to check behind
        // the longest name and its terminator. The fill makes each byte the call writes visible.
        char buffer[300];
        std::memset(buffer, kSentinel, sizeof buffer);
        DWORD length = c.capacity;
        EXPECT_EQ(c.expected, RegEnumKeyExA(holder.get(), 0, buffer, &length, nullptr, nullptr, nullptr, nullptr));
        if (c.expected == ERROR_SUCCESS) {
            // The length goes in counting the terminator and comes back without it: for a name of
            // 49, 50 goes in and 49 comes out.
            EXPECT_EQ(c.nameLength, length);
            EXPECT_EQ(name, std::string(buffer, c.nameLength));
            EXPECT_EQ(0, buffer[c.nameLength]);
            // Nothing is written past the terminator, even where the capacity given would allow
            // it.
            EXPECT_EQ(kSentinel, static_cast<unsigned char>(buffer[c.nameLength + 1]));
        } else {
            // A refusal leaves the length as it was passed and does not tell the size needed. A
            // caller that wants the name has to try again with a larger buffer of its own
            // choosing.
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
    // The class has 23 characters and needs 24 with its terminator, so 23 is the largest room that
    // fails and 24 the smallest that works.
    for (const Case& c : {Case{23, ERROR_MORE_DATA}, Case{5, ERROR_MORE_DATA}, Case{24, ERROR_SUCCESS}}) {
        SCOPED_TRACE(testing::Message() << "room for " << c.capacity);
        char name[16], keyClass[64];
        std::memset(name, kSentinel, sizeof name);
        std::memset(keyClass, kSentinel, sizeof keyClass);
        DWORD nameLength = sizeof name;
        DWORD classLength = c.capacity;
        // "Classy" fits easily into its 16 bytes, so any refusal here is due to the class alone,
        // and yet the name is withheld too.
        EXPECT_EQ(c.expected, RegEnumKeyExA(root(), 0, name, &nameLength, nullptr, keyClass, &classLength, nullptr));
        if (c.expected == ERROR_SUCCESS) {
            EXPECT_EQ(std::string("Classy"), std::string(name, nameLength));
            EXPECT_EQ(23u, classLength);
            EXPECT_STREQ(kClass, keyClass);
            // The terminator is at index 23, so this is the first byte the call must leave alone.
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
    // The value passed in is not the class's length, so the 23 found afterwards comes from the
    // call.
    DWORD classLength = 50;
    EXPECT_EQ(ERROR_SUCCESS, RegEnumKeyExA(root(), 0, name, &nameLength, nullptr, nullptr, &classLength, nullptr));
    EXPECT_EQ(23u, classLength);

    // "Classy" sorts before "Plain" and would stay the first subkey, so it has to go before the
    // key without a class can be looked at.
    ASSERT_EQ(ERROR_SUCCESS, DeleteRegistryTree(root(), "Classy"));
    ASSERT_EQ(ERROR_SUCCESS, Make("Plain"));
    EXPECT_FIRST_SUBKEY_CLASS(root(), "Plain", "");

    DWORD reserved = 0;
    nameLength = sizeof name;
    // The pointer itself must be null; that it points to a zero does not help.
    EXPECT_EQ(ERROR_INVALID_PARAMETER, RegEnumKeyExA(root(), 0, name, &nameLength, &reserved, nullptr, nullptr, nullptr));
}

TEST_F(RegistryConformance, KeyNamesAndPathsHaveLimits) {
    EXPECT_EQ(ERROR_SUCCESS, Make(std::string(256, 'k').c_str()));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, Make(std::string(257, 'k').c_str()));
    // The whole path has 2 + 257 = 259 characters, within the limit of 260 tested below, so it is
    // the name that is refused.
    EXPECT_EQ(ERROR_INVALID_PARAMETER, Make(("S\\" + std::string(257, 'k')).c_str()));
    // A path argument is limited as a whole, whatever its names.
    std::string path;
    while (path.size() < 260) path += "p\\";
    // Each step adds two characters, so the loop stops at exactly 260 and this changes nothing; it
    // pins the length should the piece added ever change. The path ends in a backslash until 'q'
    // replaces it, which gives 129 levels named "p" and a last one named "pq".
    path.resize(260);
    path.back() = 'q';
    EXPECT_EQ(ERROR_SUCCESS, Make(path.c_str()));
    Key key;
    EXPECT_EQ(ERROR_SUCCESS, Open(path.c_str(), KEY_READ, &key));
    // With 261 characters the path is refused by create, open and delete alike. Its names are
    // still short, and the error is not the one for a name that is too long.
    path += "r";
    EXPECT_EQ(ERROR_MORE_DATA, Make(path.c_str()));
    EXPECT_EQ(ERROR_MORE_DATA, Open(path.c_str(), KEY_READ, &key));
    EXPECT_EQ(ERROR_MORE_DATA, RegDeleteKeyA(root(), path.c_str()));
}

TEST_F(RegistryConformance, AKeyNameMayHave256CharactersButNotMore) {
    const std::string k255(255, 'k'), k256(256, 'k'), k257(257, 'k');
    struct Case {
        std::string made;   // a key made first; empty: none
        std::string path;
        LONG missing;       // opening the path before it is made
        LONG expected;      // making it, opening it, deleting it
        size_t firstName;   // the length of the first subkey of the test root then; 0: none
    };
    // The limit counts the characters of one name: a separator after it or another level next to
    // it takes nothing from its 256. The last column tells which key is listed first, so "a\\"
    // followed by the long name gives 1, for "a".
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
        // In the last two cases the path is the same and only "a" makes the difference. Where it
        // exists, the walk gets to the long name and refuses it; where it is missing, opening
        // stops there with "not found". Making the path gets past "a" in either case and meets the
        // long name.
        EXPECT_EQ(c.missing, Open(c.path.c_str(), KEY_READ, &key)) << "opening it before it is made";
        EXPECT_EQ(c.expected, Make(c.path.c_str()));
        // What a refused path leaves of the levels before the name refused is the platform's
        // affair: past that, only the paths made.
        if (c.expected == ERROR_SUCCESS || !c.made.empty()) {
            EXPECT_EQ(c.expected, Open(c.path.c_str(), KEY_READ, &key));
            key.Reset();
            // The longest name allowed needs 257 bytes, so this call never fails for lack of room.
            char name[300];
            DWORD length = sizeof name;
            ASSERT_EQ(ERROR_SUCCESS, RegEnumKeyExA(root(), 0, name, &length, nullptr, nullptr, nullptr, nullptr));
            EXPECT_EQ(c.firstName, length);
            // Only the last level goes here. For "a\\" and a name of 256 characters, "a" stays
            // behind and is cleared away below.
            EXPECT_EQ(c.expected, RegDeleteKeyA(root(), c.path.c_str()));
        }
        // Without a backslash find gives npos, and substr then returns the whole path.
        const std::string first = c.path.substr(0, c.path.find('\\'));
        // A first name of 257 characters cannot have become a key, so there is no tree to delete.
        // In the other cases the tree may be gone already, which still has to count as success.
        if (first.size() <= 256) {
            ASSERT_EQ(ERROR_SUCCESS, DeleteRegistryTree(root(), first.c_str()));
        }
        // The next case relies on an empty test root, since it checks the length of the first
        // subkey.
        EXPECT_SUBKEYS(root());
    }
}

TEST_F(RegistryConformance, VolatileKeysKeepTheirOption) {
    ASSERT_EQ(ERROR_SUCCESS, Make("Volatile\\Inner", nullptr, REG_OPTION_VOLATILE));
    // Both levels were made volatile, and nothing lasting may be made below them.
    EXPECT_EQ(ERROR_CHILD_MUST_BE_VOLATILE, Make("Volatile\\Lasting"));
    EXPECT_EQ(ERROR_CHILD_MUST_BE_VOLATILE, Make("Volatile\\Inner\\Lasting"));
    // The first missing level is Deeper, directly below a volatile key, so the refusal comes
    // before any level is made. The open that follows confirms that Deeper was not left behind.
    EXPECT_EQ(ERROR_CHILD_MUST_BE_VOLATILE, Make("Volatile\\Deeper\\Lasting"));
    Key key;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, Open("Volatile\\Deeper", KEY_READ, &key));
    EXPECT_EQ(ERROR_SUCCESS, Make("Volatile\\Second", nullptr, REG_OPTION_VOLATILE));
    DWORD disposition = kUntouched;
    // The option matters only for a key that is created. Volatile exists, so asking for it as
    // non-volatile just opens it.
    EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root(), "Volatile", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                             nullptr, key.Out(), &disposition));
    EXPECT_EQ(static_cast<DWORD>(REG_OPENED_EXISTING_KEY), disposition);
}

}  // namespace
