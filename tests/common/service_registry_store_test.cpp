// The store: the entry record, reading, scanning, writing and deleting entries, finding keys,
// and the value functions on both platform families.
#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "guid_text.h"
#include "ole_text.h"
#include "store_fixture.h"

using namespace qor;

namespace {

using qortest::Ole;
using qortest::Repeat;
using qortest::Text;

using Pairs = std::vector<std::pair<std::string, std::optional<Text>>>;

// Covers the in-memory entry record, the registry store that fills it and writes it out, and the
// value functions that move single texts. Most store tests put values in place with the qortest
// helpers and read them through the registry object, or write through it and inspect the stored
// result with the helpers. Records are copied into owned optionals for comparison, so a missing
// value stays distinct from an empty text. The last group switches to the narrow platform path and
// checks it against the UTF-16 one.
Pairs PairsOf(const ServiceEntryProperties& props) {
    Pairs pairs;
    for (int i = 0; i < props.PairCount(); ++i) {
        const ServiceEntryPair* pair = props.PairAt(i);
        pairs.emplace_back(pair->name, pair->value ? std::optional<Text>(pair->value) : std::nullopt);
    }
    return pairs;
}

// Gives the expected side the same optional type as ValueOf, and lets a plain literal convert to
// Text on the way.
std::optional<Text> Some(const Text& text) { return text; }

// A name that is absent and a name stored without a value both give nullopt; only PairAt can tell
// them apart. The text is copied, so the result stays usable after FreePairs.
std::optional<Text> ValueOf(const ServiceEntryProperties& props, const char* name) {
    const OLECHAR* value = props.FindValue(name);
    return value ? std::optional<Text>(value) : std::nullopt;
}

// The first group decides the order of these two as subkeys: 0a000000 sorts before 0b000000.
constexpr GUID kKeyA = {0x0a000000, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
constexpr GUID kKeyB = {0x0b000000, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
constexpr GUID kServiceId = {0x12345678, 0x9abc, 0xdef0, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}};

// ---- the record -----------------------------------------------------------------------------

TEST(ServiceEntryProperties, KeepsCopiesAndFindsNamesExactly) {
    ServiceEntryProperties props;
    OLECHAR value[] = OLESTR("first");
    char name[] = "Profile";
    ASSERT_EQ(S_OK, props.AddPair(name, value));
    ASSERT_EQ(S_OK, props.AddPair("Empty", nullptr));
    // A repeated name is accepted and takes a slot of its own, which is why the count below is 3
    // rather than 2.
    ASSERT_EQ(S_OK, props.AddPair("Profile", OLESTR("second")));
    value[0] = u'X';
    name[0] = 'X';

    EXPECT_EQ(3, props.PairCount());
    EXPECT_EQ(Some(Text(OLESTR("first"))), ValueOf(props, "Profile"));  // the first of a name wins
    EXPECT_FALSE(ValueOf(props, "profile"));                        // names compare with case
    EXPECT_FALSE(ValueOf(props, "Empty"));
    EXPECT_FALSE(ValueOf(props, "Missing"));
    EXPECT_EQ(nullptr, props.PairAt(3));
    EXPECT_EQ(nullptr, props.PairAt(-1));
    ASSERT_NE(nullptr, props.PairAt(1));
    EXPECT_STREQ("Empty", props.PairAt(1)->name);
    EXPECT_EQ(nullptr, props.PairAt(1)->value);

    props.SetKeyName("entry");
    // Drops the pairs but keeps the key name; Init is what clears the name.
    props.FreePairs();
    EXPECT_EQ(0, props.PairCount());
    EXPECT_EQ(nullptr, props.PairAt(0));
    EXPECT_STREQ("entry", props.GetKeyName());
    props.Init();
    EXPECT_STREQ("", props.GetKeyName());
}

TEST(ServiceEntryProperties, HoldsSevenPairsAndCutsLongKeyNames) {
    ServiceEntryProperties props;
    for (int i = 0; i < ServiceEntryProperties::kPairSlots; ++i) EXPECT_EQ(S_OK, props.AddPair("n", OLESTR("v")));
    // The seven slots are full, so the next pair is refused and the count stays where it was.
    EXPECT_EQ(E_OUTOFMEMORY, props.AddPair("eighth", OLESTR("v")));
    EXPECT_EQ(ServiceEntryProperties::kPairSlots, props.PairCount());

    const std::string longName(80, 'k');
    props.SetKeyName(longName.c_str());
    // One character of the buffer is kept for the terminator, so a longer name is cut to
    // kKeyNameSize - 1 characters without an error.
    EXPECT_EQ(std::string(ServiceEntryProperties::kKeyNameSize - 1, 'k'), props.GetKeyName());
}

// ---- reading ---------------------------------------------------------------------------------

class StoreRead : public qortest::StoreTest {
protected:
    std::string KeyText(const GUID& key) const { return Entry(qortest::GuidText(key)); }
};

TEST_F(StoreRead, MissingKeyPathFailsEveryReadAndTheFirstWriteCreatesIt) {
    ServiceEntryProperties props;
    EXPECT_EQ(E_ACCESSDENIED, registry_.ReadEntry(kKeyA, props));
    EXPECT_EQ(E_ACCESSDENIED, registry_.ReadEntry(GUID_NULL, props));
    ServiceRegistryCursor* cursor = nullptr;
    ASSERT_EQ(S_OK, registry_.OpenCursor(&cursor));
    EXPECT_EQ(E_ACCESSDENIED, registry_.ReadNextEntry(cursor, props));
    EXPECT_EQ(0u, cursor->index);  // a path that does not open does not move the scan
    EXPECT_EQ(S_OK, registry_.CloseCursor(&cursor));
    EXPECT_EQ(nullptr, cursor);
    EXPECT_EQ(E_ACCESSDENIED, registry_.DeleteEntry(kKeyA));
    // Preset to a known key to show that a failed search leaves the output alone. A path that does
    // not open counts as "not found" here, while the reads report access denied.
    GUID found = kKeyB;
    EXPECT_EQ(QORRC_ITEM_NOT_FOUND, registry_.FindEntryKey(kServiceId, QOR_SERVICE_TYPE_SYSTEM, 1000, &found));
    EXPECT_TRUE(IsEqualGUID(kKeyB, found));
    EXPECT_EQ(0, props.PairCount());
    // None of the reads, the delete or the search may create the path as a side effect. Only the
    // write below does.
    EXPECT_FALSE(qortest::KeyExists(path_));

    props.SetKeyName(qortest::GuidText(kKeyA).c_str());
    EXPECT_EQ(S_OK, registry_.WriteEntry(props));
    EXPECT_TRUE(qortest::KeyExists(KeyText(kKeyA)));
}

TEST_F(StoreRead, ReadsTheSixValuesInTheirOrderAndDefaultsTheEncoding) {
    const std::string entry = KeyText(kKeyA);
    qortest::PutText(entry, OLESTR("ServiceObjectID"), OLESTR("id text"));
    qortest::PutText(entry, OLESTR("ModuleLocation"), OLESTR("C:\\qor\\module.dll"));
    qortest::PutText(entry, OLESTR("Profile"), OLESTR(""));
    qortest::PutText(entry, OLESTR("Unrelated"), OLESTR("ignored"));

    // The order is the reader's own: ServiceObjectID was stored first but comes fifth. Absent
    // values still take a pair with no text, a missing encoding is filled in as "1000", and names
    // outside the six are dropped.
    const Pairs expected = {
        {"ModuleLocation", Text(OLESTR("C:\\qor\\module.dll"))},
        {"Profile", Text()},  // an empty text is a value, not a missing one
        {"CharSetEncodingID", Text(OLESTR("1000"))},
        {"ServiceObjectTypeID", std::nullopt},
        {"ServiceObjectID", Text(OLESTR("id text"))},
        {"ModuleTypeID", std::nullopt},
    };
    ServiceEntryProperties props;
    ASSERT_EQ(S_OK, registry_.ReadEntry(kKeyA, props));
    EXPECT_EQ(qortest::GuidText(kKeyA), props.GetKeyName());
    EXPECT_EQ(expected, PairsOf(props));
    // The record is used again for the scan. FreePairs removes the pairs and Init the key name, so
    // the comparison below sees only what the scan delivered.
    props.FreePairs();

    props.Init();
    ServiceRegistryCursor* cursor = nullptr;
    ASSERT_EQ(S_OK, registry_.OpenCursor(&cursor));
    ASSERT_EQ(S_OK, registry_.ReadNextEntry(cursor, props));
    EXPECT_EQ(expected, PairsOf(props));
    registry_.CloseCursor(&cursor);
}

TEST_F(StoreRead, TheAllZeroKeyReadsTheFirstSubkey) {
    qortest::PutKey(path_);
    ServiceEntryProperties props;
    EXPECT_EQ(E_ACCESSDENIED, registry_.ReadEntry(GUID_NULL, props));  // no subkey yet

    // B is written before A, yet the all-zero key yields A, so "first" means the registry's order
    // and not the order of creation.
    qortest::PutText(KeyText(kKeyB), OLESTR("Profile"), OLESTR("b"));
    qortest::PutText(KeyText(kKeyA), OLESTR("Profile"), OLESTR("a"));
    ASSERT_EQ(S_OK, registry_.ReadEntry(GUID_NULL, props));
    EXPECT_EQ(qortest::GuidText(kKeyA), props.GetKeyName());
    EXPECT_EQ(Some(Text(OLESTR("a"))), ValueOf(props, kValueProfile));
}

TEST_F(StoreRead, AnEntryThatDoesNotExistIsRefused) {
    qortest::PutKey(KeyText(kKeyA));
    ServiceEntryProperties props;
    // The path exists and holds another entry, so the refusal concerns this key alone. The record
    // gets no pairs.
    EXPECT_EQ(E_ACCESSDENIED, registry_.ReadEntry(kKeyB, props));
    EXPECT_EQ(0, props.PairCount());
}

// A read offers 249 characters, a scan 250; a longer value reads as missing.
TEST_F(StoreRead, ValuesLongerThanTheReadersBufferAreMissing) {
    const struct {
        size_t chars;
        bool byRead;
        bool byScan;
    } cases[] = {{249, true, true}, {250, false, true}, {251, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chars);
        // Removes the previous round's entry, so each length is tested on an entry holding only
        // its own two values.
        qortest::DeleteKeyTree(path_);
        // The closing "$" makes a shortened text differ from the full one, so a cut value could
        // not pass as a run of the same letter.
        const Text text = Repeat(u'L', c.chars - 1) + OLESTR("$");
        qortest::PutText(KeyText(kKeyA), OLESTR("ModuleLocation"), text);
        qortest::PutText(KeyText(kKeyA), OLESTR("CharSetEncodingID"), Repeat(u'7', c.chars));

        ServiceEntryProperties props;
        ASSERT_EQ(S_OK, registry_.ReadEntry(kKeyA, props));
        EXPECT_EQ(c.byRead ? std::optional<Text>(text) : std::nullopt, ValueOf(props, kValueModuleLocation));
        // An encoding too long for the reader counts as missing and takes the default. At 249
        // characters the sevens come back; at 250 the result is "1000".
        EXPECT_EQ(Some(c.byRead ? Repeat(u'7', c.chars) : Text(OLESTR("1000"))), ValueOf(props, kValueCharSetEncodingID));
        props.FreePairs();

        props.Init();
        ServiceRegistryCursor cursor;
        ASSERT_EQ(S_OK, registry_.ReadNextEntry(&cursor, props));
        EXPECT_EQ(c.byScan ? std::optional<Text>(text) : std::nullopt, ValueOf(props, kValueModuleLocation));
    }
}

// The stored type is ignored and only the bytes count. The four bytes 41 00 42 00 give "AB", and
// the five bytes of the binary value give "CD" with the last one dropped.
TEST_F(StoreRead, ValuesOfOtherTypesReadAsTheTextTheirBytesSpell) {
    const uint32_t number = 0x00420041;  // 'A', 'B' in little-endian UTF-16
    qortest::PutRawValue(KeyText(kKeyA), OLESTR("ModuleLocation"), REG_DWORD, &number, sizeof number);
    const char odd[] = {'C', 0, 'D', 0, 'E'};  // the odd last byte is not a whole character
    qortest::PutRawValue(KeyText(kKeyA), OLESTR("Profile"), REG_BINARY, odd, sizeof odd);

    ServiceEntryProperties props;
    ASSERT_EQ(S_OK, registry_.ReadEntry(kKeyA, props));
    EXPECT_EQ(Some(Text(OLESTR("AB"))), ValueOf(props, kValueModuleLocation));
    EXPECT_EQ(Some(Text(OLESTR("CD"))), ValueOf(props, kValueProfile));
}

// ---- scanning ----------------------------------------------------------------------------------

TEST_F(StoreRead, ScanAdvancesPastEverySubkeyItCouldNotRead) {
    const std::string name49(49, 'y');
    const std::string name50(50, 'z');
    qortest::PutKey(KeyText(kKeyA));
    qortest::PutText(Entry(name49), OLESTR("Profile"), OLESTR("49"));
    qortest::PutText(Entry(name50), OLESTR("Profile"), OLESTR("50"));

    ServiceRegistryCursor* cursor = nullptr;
    ASSERT_EQ(S_OK, registry_.OpenCursor(&cursor));
    ASSERT_NE(nullptr, cursor);
    EXPECT_EQ(0u, cursor->index);
    // Three subkeys and five reads: two succeed, the 50-character name is refused, and the last
    // two reads are past the end.
    const struct {
        HRESULT result;
        const char* keyName;
    } steps[] = {
        {S_OK, nullptr},  // the GUID entry sorts first
        {S_OK, name49.c_str()},
        {E_ACCESSDENIED, nullptr},  // 50 characters do not fit the name buffer
        {QORRC_AT_ENUM_END, nullptr},
        {QORRC_AT_ENUM_END, nullptr},
    };
    uint32_t index = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(index);
        ServiceEntryProperties props;
        EXPECT_EQ(step.result, registry_.ReadNextEntry(cursor, props));
        // The index moves by one whatever the result, even past the end, so it reaches 5. If it
        // stood still on a refused name, a caller looping over the entries would meet that name
        // forever.
        EXPECT_EQ(++index, cursor->index);
        if (step.keyName != nullptr) {
            EXPECT_STREQ(step.keyName, props.GetKeyName());
        }
        if (step.result != S_OK) {
            EXPECT_EQ(0, props.PairCount());
        }
    }
    EXPECT_EQ(S_OK, registry_.CloseCursor(&cursor));
    EXPECT_EQ(nullptr, cursor);
}

// ---- writing and deleting -------------------------------------------------------------------

class StoreWrite : public qortest::StoreTest {
protected:
    // A default cursor starts at the first subkey and works without OpenCursor or CloseCursor.
    ServiceRegistryCursor cursor_;
};

TEST_F(StoreWrite, WritesEachValueAsUtf16Text) {
    ServiceEntryProperties props;
    props.SetKeyName("written");
    ASSERT_EQ(S_OK, props.AddPair("ModuleLocation", OLESTR("mod.dll")));
    ASSERT_EQ(S_OK, props.AddPair("Profile", nullptr));
    ASSERT_EQ(S_OK, props.AddPair("CharSetEncodingID", OLESTR("")));
    ASSERT_EQ(S_OK, registry_.WriteEntry(props));

    const auto location = qortest::GetRawValue(Entry("written"), OLESTR("ModuleLocation"));
    ASSERT_TRUE(location);
    EXPECT_EQ(DWORD{REG_SZ}, location->type);
    EXPECT_EQ(Some(OLESTR("mod.dll")), qortest::StoredText(Entry("written"), OLESTR("ModuleLocation")));
    // A pair without value is written as no value, and reads back the same way.
    EXPECT_FALSE(qortest::GetRawValue(Entry("written"), OLESTR("Profile")));
    const auto encoding = qortest::GetRawValue(Entry("written"), OLESTR("CharSetEncodingID"));
    ASSERT_TRUE(encoding);
    // An empty text is stored as a value of zero bytes, with no terminator. The value's presence
    // is what separates it from the null Profile, which was not stored at all.
    EXPECT_EQ(0u, encoding->bytes.size());

    props.FreePairs();
    props.Init();
    ASSERT_EQ(S_OK, registry_.ReadNextEntry(&cursor_, props));
    EXPECT_FALSE(ValueOf(props, kValueProfile));
    EXPECT_EQ(Some(Text()), ValueOf(props, kValueCharSetEncodingID));
}

TEST_F(StoreWrite, AnExistingEntryIsNotTouched) {
    ServiceEntryProperties first;
    first.SetKeyName("Entry");
    first.AddPair("Profile", OLESTR("first"));
    ASSERT_EQ(S_OK, registry_.WriteEntry(first));

    ServiceEntryProperties second;
    second.SetKeyName("ENTRY");  // the registry compares names without case
    second.AddPair("Profile", OLESTR("second"));
    second.AddPair("ModuleLocation", OLESTR("second.dll"));
    // The check covers the whole entry, not single values: ModuleLocation did not exist before and
    // is still not added. The key also keeps the spelling of its first writer.
    EXPECT_EQ(QORRC_NOT_UNIQUE, registry_.WriteEntry(second));
    EXPECT_EQ(Some(OLESTR("first")), qortest::StoredText(Entry("Entry"), OLESTR("Profile")));
    EXPECT_FALSE(qortest::GetRawValue(Entry("Entry"), OLESTR("ModuleLocation")));
    EXPECT_EQ(std::vector<std::string>{"Entry"}, qortest::SubkeyNames(path_));
}

TEST_F(StoreWrite, DeleteRemovesOnlyAnEntryThatExists) {
    qortest::PutKey(Entry(qortest::GuidText(kKeyA)));
    qortest::PutKey(Entry(qortest::GuidText(kKeyB)));
    EXPECT_EQ(S_OK, registry_.DeleteEntry(kKeyA));
    EXPECT_EQ(E_ACCESSDENIED, registry_.DeleteEntry(kKeyA));
    // For a delete the all-zero key does not mean the first subkey, as it does for ReadEntry. If
    // it did, entry B would be lost here.
    EXPECT_EQ(E_ACCESSDENIED, registry_.DeleteEntry(GUID_NULL));
    EXPECT_EQ(std::vector<std::string>{qortest::GuidText(kKeyB)}, qortest::SubkeyNames(path_));
}

// Names and texts reach the registry exactly as given: nothing in them is a pattern, a quote
// or an escape. Only a backslash in a key path separates levels.
TEST_F(StoreWrite, NamesAndTextsAreStoredExactlyAsGiven) {
    // "a_c" and "abc" would pass for the same name if the underscore matched any character, and a
    // write could then report QORRC_NOT_UNIQUE. The quotes and the statement-like text would show
    // up any use of names inside a command.
    const std::string keyNames[] = {"it's \"quoted\"", "100%", "a_c", "abc", "caf\xE9 \xC0\xFF", "x'); DROP TABLE keys; --"};
    const Text valueName = Ole("Na\\me 'with' \"all\" %_ \xE9");
    const Text value = Ole("C:\\dir\\'q' \"qq\" 50% a_b \xE9\xFF") + OLESTR("\x263A");
    for (const std::string& name : keyNames) {
        ServiceEntryProperties props;
        props.SetKeyName(name.c_str());
        std::string narrowValueName;
        // AddPair takes narrow names. Every character of valueName is at most 0xFF, so the cast
        // loses nothing.
        for (OLECHAR c : valueName) narrowValueName.push_back(static_cast<char>(c));
        ASSERT_EQ(S_OK, props.AddPair(narrowValueName.c_str(), value.c_str()));
        ASSERT_EQ(S_OK, props.AddPair("ModuleLocation", value.c_str()));
        EXPECT_EQ(S_OK, registry_.WriteEntry(props)) << name;  // no other name passes for this one
    }
    std::vector<std::string> expected(std::begin(keyNames), std::end(keyNames));
    std::vector<std::string> names = qortest::SubkeyNames(path_);
    // Both lists are sorted because subkeys come back in the registry's order, not in the order
    // they were written.
    std::sort(expected.begin(), expected.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(expected, names);

    ServiceRegistryCursor cursor;
    for (size_t i = 0; i < std::size(keyNames); ++i) {
        ServiceEntryProperties props;
        ASSERT_EQ(S_OK, registry_.ReadNextEntry(&cursor, props));
        EXPECT_EQ(Some(value), ValueOf(props, kValueModuleLocation)) << props.GetKeyName();
        // Reads the same entry a second way, under a value name the scan does not look for. The
        // backslash in that name does not split it, as it would in a key path.
        EXPECT_EQ(Some(value), qortest::StoredText(Entry(props.GetKeyName()), valueName)) << props.GetKeyName();
    }
    ServiceEntryProperties props;
    EXPECT_EQ(QORRC_AT_ENUM_END, registry_.ReadNextEntry(&cursor, props));

    // A backslash in the key path makes levels.
    CqorServiceRegistry nested(&owner_, (path_ + "\\level one\\level two").c_str(), 1000, &allocator_);
    props.Init();
    props.SetKeyName("deep");
    ASSERT_EQ(S_OK, nested.WriteEntry(props));
    // The single write creates both missing levels as well as the entry below them.
    EXPECT_TRUE(qortest::KeyExists(path_ + "\\level one\\level two\\deep"));
}

// ---- finding a key -----------------------------------------------------------------------------

// Only a subkey named by its key's own text is an entry that a key can name.
TEST_F(StoreRead, FindEntryKeyMatchesIdentifierTypeAndEncodingOfAGuidNamedEntry) {
    const std::string id = qortest::GuidText(kServiceId);
    const Text idText = Ole(id.c_str());
    const Text type = Ole(qortest::GuidText(QOR_SERVICE_TYPE_SYSTEM).c_str());
    const Text braced = OLESTR("{") + idText + OLESTR("}");
    const struct {
        std::string name;
        Text id, type, encoding;
    } entries[] = {
        {"00000000-0000-0000-0000-000000000000", idText, type, OLESTR("1000")},  // the all-zero key
        {"00000001-not-a-guid", idText, type, OLESTR("1000")},                   // name does not parse
        {"00000004-0-0-0000-000000000005", idText, type, OLESTR("1000")},        // not its key's own text
        {"00000002-0000-0000-0000-000000000000", OLESTR("no guid"), type, OLESTR("1000")},
        {"00000003-0000-0000-0000-000000000000", idText, OLESTR("{bad"), OLESTR("1000")},
        {"00000004-0000-0000-0000-000000000000", idText, type, OLESTR("1001")},
        {"00000005-0000-0000-0000-000000000000", braced, type, OLESTR(" 1000")},  // any input form
        {"00000006-0000-0000-0000-000000000000", idText, type, OLESTR("1000")},
    };
    for (const auto& e : entries) {
        qortest::PutText(Entry(e.name), OLESTR("ServiceObjectID"), e.id);
        qortest::PutText(Entry(e.name), OLESTR("ServiceObjectTypeID"), e.type);
        qortest::PutText(Entry(e.name), OLESTR("CharSetEncodingID"), e.encoding);
    }
    GUID key{};
    // The search takes the first match in registry order. The all-zero name and the two names that
    // are not a key's own text are passed over, 2 has no valid identifier, 3 has no valid type and
    // 4 has encoding 1001. Entry 5 matches despite its braces and leading space, so 6 is not
    // returned although it fits too.
    ASSERT_EQ(S_OK, registry_.FindEntryKey(kServiceId, QOR_SERVICE_TYPE_SYSTEM, 1000, &key));
    EXPECT_EQ("00000005-0000-0000-0000-000000000000", qortest::GuidText(key));
    EXPECT_EQ(S_OK, registry_.FindEntryKey(kServiceId, QOR_SERVICE_TYPE_SYSTEM, 1001, &key));
    EXPECT_EQ("00000004-0000-0000-0000-000000000000", qortest::GuidText(key));
    // Overwrites the earlier result, so an unchanged key after the failed search can be
    // recognised.
    key = kKeyA;
    EXPECT_EQ(QORRC_ITEM_NOT_FOUND, registry_.FindEntryKey(kServiceId, QOR_SERVICE_TYPE_DOCSPACE, 1000, &key));
    EXPECT_TRUE(IsEqualGUID(kKeyA, key));
}

TEST_F(StoreRead, FindEntryKeyTakesAMissingEncodingAsTheDefault) {
    const std::string name = qortest::GuidText(kKeyB);
    qortest::PutText(Entry(name), OLESTR("ServiceObjectID"), Ole(qortest::GuidText(kServiceId).c_str()));
    qortest::PutText(Entry(name), OLESTR("ServiceObjectTypeID"), Ole(qortest::GuidText(QOR_SERVICE_TYPE_DOCSPACE).c_str()));
    GUID key{};
    // The entry has no encoding value at all, so it can match only through the default of 1000.
    ASSERT_EQ(S_OK, registry_.FindEntryKey(kServiceId, QOR_SERVICE_TYPE_DOCSPACE, 1000, &key));
    EXPECT_TRUE(IsEqualGUID(kKeyB, key));
}

// ---- the value functions on both platform families ---------------------------------------------

class ValueFunctions : public qortest::StoreTest {
protected:
    // The base fixture is set up first and torn down last, so the key handle is open only while
    // the base's registry path is in use.
    void SetUp() override {
        StoreTest::SetUp();
        ASSERT_EQ(ERROR_SUCCESS, key_.Create(HKEY_LOCAL_MACHINE, path_.c_str(), KEY_READ | KEY_WRITE));
    }
    void TearDown() override {
        key_.Close();
        StoreTest::TearDown();
    }

    struct Read {
        LONG error;
        // In bytes: the capacity offered before the call, and what ReadValue reports after it.
        DWORD size;
        Text text;  // the whole characters placed
    };
    // The buffer holds 400 characters, so the capacity, which is in bytes, must not exceed 800.
    // The fill character would appear in the text if ReadValue reported more than it had written.
    Read ReadBack(const OLECHAR* name, DWORD capacity) {
        OLECHAR buffer[400];
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        Read r{};
        DWORD type = 0;
        r.size = capacity;
        r.error = ReadValue(key_.Get(), name, &type, reinterpret_cast<BYTE*>(buffer), &r.size);
        // Halving turns bytes into characters and drops an odd last byte. After an error the text
        // stays empty.
        if (r.error == ERROR_SUCCESS) r.text.assign(buffer, r.size / 2);
        return r;
    }

    qor::RegKey key_;
};

// The narrow path reads and writes what the UTF-16 calls do, for every text the narrow code page
// holds (whatever terminator the platform adds to string data, it adds on both).
TEST_F(ValueFunctions, NarrowPlatformReadsAndWritesTheSameTexts) {
    const Text texts[] = {
        Text(),
        Text(OLESTR("abc")),
        Ole("q'uo\"te% _\\ \xE9\xFF"),
        Repeat(u'n', 249),
    };
    for (const Text& text : texts) {
        SCOPED_TRACE(text.size());
        // The length covers the characters alone, without a terminator, so the empty text is
        // written with 0 bytes and the 249-character text with 498.
        const auto bytes = static_cast<DWORD>(2 * text.size());
        ASSERT_EQ(ERROR_SUCCESS, WriteValue(key_.Get(), OLESTR("wide"), REG_SZ, text.c_str(), bytes));
        UseNarrowPlatform();
        ASSERT_EQ(ERROR_SUCCESS, WriteValue(key_.Get(), OLESTR("narrow"), REG_SZ, text.c_str(), bytes));
        EXPECT_EQ(Some(text), qortest::StoredText(path_, OLESTR("wide")));
        EXPECT_EQ(Some(text), qortest::StoredText(path_, OLESTR("narrow")));
        EXPECT_EQ(DWORD{REG_SZ}, qortest::GetRawValue(path_, OLESTR("narrow"))->type);

        for (const OLECHAR* name : {OLESTR("wide"), OLESTR("narrow")}) {
            const Read narrow = ReadBack(name, 500);
            // Only the read version goes back to the real platform for this comparison. The narrow
            // path is selected again afterwards, so the second name also starts with a narrow
            // read.
            qor::ValueReadVersion().ResetForTesting();
            const Read wide = ReadBack(name, 500);
            UseNarrowPlatform();
            EXPECT_EQ(ERROR_SUCCESS, wide.error);
            EXPECT_EQ(wide.error, narrow.error);
            EXPECT_EQ(wide.size, narrow.size);
            EXPECT_EQ(wide.text, narrow.text);
        }
        // Both overrides are lifted before the next text, or its "wide" value would be written
        // through the narrow path and the comparison would prove nothing.
        qor::ValueReadVersion().ResetForTesting();
        qor::ValueWriteVersion().ResetForTesting();
    }
}

TEST_F(ValueFunctions, NarrowReadCountsAStoredTerminatorAndRefusesWhatDoesNotFit) {
    const OLECHAR terminated[] = OLESTR("abc");
    qortest::PutRawValue(path_, OLESTR("terminated"), REG_SZ, terminated, sizeof terminated);
    qortest::PutText(path_, OLESTR("long"), Repeat(u'x', 250));
    UseNarrowPlatform();

    const Read withTerminator = ReadBack(OLESTR("terminated"), 498);
    EXPECT_EQ(ERROR_SUCCESS, withTerminator.error);
    // Three letters and the stored terminator make four characters, or 8 bytes. The terminator is
    // counted and therefore appears in the text as well.
    EXPECT_EQ(8u, withTerminator.size);
    EXPECT_EQ(Text(OLESTR("abc")) + OLECHAR{0}, withTerminator.text);

    // A capacity of 498 bytes holds 249 characters, one fewer than the value has. With 500 bytes
    // it fits exactly.
    EXPECT_EQ(ERROR_MORE_DATA, ReadBack(OLESTR("long"), 498).error);
    const Read fits = ReadBack(OLESTR("long"), 500);
    EXPECT_EQ(ERROR_SUCCESS, fits.error);
    EXPECT_EQ(Repeat(u'x', 250), fits.text);
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, ReadBack(OLESTR("missing"), 498).error);

    // Scans read through the narrow path too, with their own limit.
    qortest::PutText(Entry("entry"), OLESTR("ModuleLocation"), Repeat(u'x', 250));
    qortest::PutText(Entry("entry"), OLESTR("Profile"), Repeat(u'p', 251));
    ServiceEntryProperties props;
    ServiceRegistryCursor cursor;
    ASSERT_EQ(S_OK, registry_.ReadNextEntry(&cursor, props));
    EXPECT_EQ(Some(Repeat(u'x', 250)), ValueOf(props, kValueModuleLocation));
    EXPECT_FALSE(ValueOf(props, kValueProfile));
}

TEST_F(ValueFunctions, NarrowPlatformCutsNamesTo79CharactersAndRefusesTextItCannotHold) {
    UseNarrowPlatform();
    const Text longName = Repeat(u'v', 79) + OLESTR("-cut");
    // The name has 83 characters and is stored under its first 79. ReadBack with the long name
    // still finds the value, because reading cuts the name in the same way. Two long names that
    // agree in their first 79 characters would share one value.
    ASSERT_EQ(ERROR_SUCCESS, WriteValue(key_.Get(), longName.c_str(), REG_SZ, OLESTR("kept"), 8));
    EXPECT_EQ(Some(OLESTR("kept")), qortest::StoredText(path_, Repeat(u'v', 79)));
    // Going through c_str() ends the comparison at the first terminator, so it does not matter
    // whether the platform stored one with the string.
    EXPECT_EQ(Text(OLESTR("kept")), ReadBack(longName.c_str(), 498).text.c_str());

    // A character beyond the narrow code page: nothing is stored rather than a shortened text.
    const Text wide = Text(OLESTR("ab")) + OLECHAR{0x263A} + OLESTR("cd");
    EXPECT_NE(ERROR_SUCCESS, WriteValue(key_.Get(), OLESTR("smiley"), REG_SZ, wide.c_str(), 10));
    EXPECT_FALSE(qortest::GetRawValue(path_, OLESTR("smiley")));
    // The rule for texts holds for value names too: a name with a character the code page lacks is
    // refused, both in writing and in reading.
    EXPECT_NE(ERROR_SUCCESS, WriteValue(key_.Get(), wide.c_str(), REG_SZ, OLESTR("x"), 2));
    EXPECT_NE(ERROR_SUCCESS, ReadBack(wide.c_str(), 498).error);
    EXPECT_TRUE(qortest::SubkeyNames(path_).empty());
}

TEST_F(StoreWrite, AValueThatCannotBeWrittenTakesTheNewEntryOutAgain) {
    UseNarrowPlatform();
    ServiceEntryProperties props;
    props.SetKeyName("half");
    props.AddPair("ServiceObjectID", OLESTR("written first"));
    // The joined text is a temporary that is gone after this statement. AddPair has copied it by
    // then, so the record stays valid.
    props.AddPair("ModuleLocation", (Text(OLESTR("x")) + OLECHAR{0x263A}).c_str());
    // The first value can be stored and the second cannot, so the entry already exists when the
    // write fails. WriteEntry then removes the entry's subkey but leaves the registry path itself
    // in place.
    EXPECT_EQ(E_ACCESSDENIED, registry_.WriteEntry(props));
    EXPECT_TRUE(qortest::KeyExists(path_));
    EXPECT_TRUE(qortest::SubkeyNames(path_).empty());
}

}  // namespace
