// qorreg publish and unpublish, the real program: texts stored as the UTF-16 the system reads
// back, exactly what the system's own registry interfaces write, and the way through a system to
// its own registry.
#include <gtest/gtest.h>

#include <filesystem>

#include "qor/registry.h"
#include "qor/text.h"
#include "qorreg_harness.h"

namespace {

using namespace qorregtest;

// Names the same system as the text kExampleSystem: a test below publishes under the text and
// connects by this GUID, so the two must agree.
const GUID kExampleSystemId = {0x07A17521, 0xA626, 0x11D0, {0xB1, 0x1F, 0x00, 0x20, 0xAF, 0x27, 0xA8, 0x37}};

// Copies the UTF-16 units one for one, so a character beyond the basic plane stays two units. The
// text must not be null; for the last table row, which has null, the test builds the text instead.
Text U(const char16_t* text) {
    const std::u16string units(text);
    return Text(units.begin(), units.end());
}

// The stored bytes of UTF-16 text with its terminator, as the platform keeps REG_SZ data.
std::string StoredBytes(const Text& text) {
    std::string bytes;
    for (const OLECHAR c : text) {
        // Low byte first: U+00E9 is stored as E9 00, U+6A21 as 21 6A. The cast to 16 unsigned bits
        // keeps a sign or a wider unit out of the shift.
        bytes += static_cast<char>(static_cast<uint16_t>(c) & 0xFF);
        bytes += static_cast<char>(static_cast<uint16_t>(c) >> 8);
    }
    // A literal "\0" would end at once as a C string and add nothing, so the two zero bytes of the
    // terminator are made by count.
    return bytes + std::string(2, '\0');
}

// What a client reads back through the System Manager's registry.
struct ReadBack {
    // Stays E_FAIL when the key text does not parse, so that case does not look like a success.
    HRESULT hr = E_FAIL;
    Text profile, location;
    bool hasProfile = false, hasLocation = false;
};

// Goes the way of a client: connects the System Manager, asks it for its registry and for the
// allocator, and fetches the entry by key. When the connection fails, it returns before the other
// interfaces are asked for.
ReadBack ReadThroughSystem(const std::string& keyText) {
    ReadBack back;
    const auto key = qor::ParseGuidArgument(keyText);
    if (!key) return back;
    IqorSystemManager* manager = nullptr;
    back.hr = qorConnectSystemManager(0, 0, nullptr, QOR_ENCODING_DEFAULT, nullptr, &IID_IqorSystemManager, reinterpret_cast<void**>(&manager));
    if (back.hr != S_OK) return back;
    IqorServiceRegistry* registry = nullptr;
    IMalloc* allocator = nullptr;
    manager->QueryInterface(IID_IqorServiceRegistry, reinterpret_cast<void**>(&registry));
    manager->GetMalloc(&IID_IMalloc, reinterpret_cast<void**>(&allocator));
    OLECHAR* profile = nullptr;
    OLECHAR* location = nullptr;
    back.hr = registry->GetServiceEntry(&*key, nullptr, nullptr, &profile, nullptr, &location, nullptr, nullptr);
    if ((back.hasProfile = profile != nullptr)) back.profile = profile;
    if ((back.hasLocation = location != nullptr)) back.location = location;
    // The strings are freed through the allocator, so this has to come before its release.
    QOR_FREE_STRING(allocator, profile);
    QOR_FREE_STRING(allocator, location);
    allocator->Release();
    registry->Release();
    manager->Release();
    return back;
}

class Publishing : public ::testing::Test {
protected:
    // The registries outlive a test, so they are cleared on both sides: a leftover entry would
    // upset a test that counts subkeys.
    void SetUp() override { ClearRegistries(); }
    void TearDown() override { ClearRegistries(); }
};

struct TextRow {
    const char* name;
    std::string location;  // UTF-8 on the command line
    std::string profile;
    // Null when the test builds the expected text itself, as it does for the longest one.
    const char16_t* storedLocation;
    const char16_t* storedProfile;
};

// In the last row both texts come to 248 UTF-16 units: 248 letters, and 246 letters plus one
// character of two units. That profile is 250 bytes in UTF-8, so a limit counted in bytes would
// show up here.
const TextRow kTextRows[] = {
    {"ASCII", "libmodule.so", "a \"quoted\" 50% profile", u"libmodule.so", u"a \"quoted\" 50% profile"},
    {"a folder named caf\xC3\xA9", "caf\xC3\xA9/libmodule.so", "na\xC3\xAFve", u"caf\u00E9/libmodule.so", u"na\u00EFve"},
    {"three-byte characters", "\xE6\xA8\xA1\xE5\x9D\x97.so", "\xE2\x88\x91 \xE2\x82\xAC", u"\u6A21\u5757.so", u"\u2211 \u20AC"},
    {"characters beyond the basic plane", "\xF0\x9F\x98\x80.so", "\xF0\x9F\x93\xA6 box", u"\U0001F600.so", u"\U0001F4E6 box"},
    {"the longest text the system reads back", std::string(248, 'm'), std::string(246, 'p') + "\xF0\x9F\x98\x80",
     nullptr, nullptr},
};

TEST_F(Publishing, StoresTextsAsTheUtf16TheSystemReadsBack) {
    for (const TextRow& row : kTextRows) {
        SCOPED_TRACE(row.name);
        const Text location = row.storedLocation != nullptr ? U(row.storedLocation) : Text(248, 'm');
        const Text profile = row.storedProfile != nullptr ? U(row.storedProfile) : Text(246, 'p') + U(u"\U0001F600");
        const std::string key = Publish({"--type", "docspace", "--location", row.location, "--profile", row.profile});
        ASSERT_FALSE(key.empty());

        // The raw bytes are checked first and the system's own reading after, so a failure shows
        // whether the storing or the reading back differs.
        const std::string entry = kManager + "\\" + key;
        const auto storedLocation = qortest::GetRawValue(entry, Ascii("ModuleLocation"));
        const auto storedProfile = qortest::GetRawValue(entry, Ascii("Profile"));
        ASSERT_TRUE(storedLocation && storedProfile);
        EXPECT_EQ(static_cast<DWORD>(REG_SZ), storedLocation->type);
        EXPECT_EQ(StoredBytes(location), storedLocation->bytes);
        EXPECT_EQ(StoredBytes(profile), storedProfile->bytes);

        const ReadBack back = ReadThroughSystem(key);
        ASSERT_EQ(S_OK, back.hr);
        ASSERT_TRUE(back.hasLocation && back.hasProfile) << "read back as missing";
        EXPECT_EQ(location, back.location);
        EXPECT_EQ(profile, back.profile);
        // Takes the entry out so that the next row starts without it.
        ASSERT_EQ(0, Qorreg({"unpublish", key}).status);
    }
}

TEST_F(Publishing, WritesExactlyWhatTheSystemsOwnRegistryInterfaceWrites) {
    // Given so that both entries carry the same service identifier and can agree value by value.
    const std::string id = "5e000000-0000-4000-8000-000000000021";
    const std::string key = Publish({"--type", "scopefactory", "--location", "caf\xC3\xA9.so", "--profile", "p", "--id", id});
    ASSERT_FALSE(key.empty());

    IqorSystemManager* manager = nullptr;
    ASSERT_EQ(S_OK, qorConnectSystemManager(0, 0, nullptr, QOR_ENCODING_DEFAULT, nullptr, &IID_IqorSystemManager,
                                            reinterpret_cast<void**>(&manager)));
    IqorServiceRegistry* registry = nullptr;
    ASSERT_EQ(S_OK, manager->QueryInterface(IID_IqorServiceRegistry, reinterpret_cast<void**>(&registry)));
    const GUID serviceId = *qor::ParseGuidArgument(id);
    const Text location = U(u"caf\u00E9.so");
    GUID ownKey{};
    // The same service once more, published by the system itself beside qorreg's.
    ASSERT_EQ(S_OK, registry->PublishServiceEntry(&serviceId, &QOR_SERVICE_TYPE_SCOPEFACTORY, U(u"p").c_str(), &QOR_MODULE_TYPE_LIBRARY,
                                                  location.c_str(), QOR_ENCODING_DEFAULT, &ownKey));
    registry->Release();
    manager->Release();

    const std::vector<std::string> names = qortest::SubkeyNames(kManager);
    ASSERT_EQ(2u, names.size());
    // The order of the subkeys is not relied on: whichever name is not qorreg's key is the
    // system's.
    const std::string other = names[0] == key ? names[1] : names[0];
    for (const qor::EntryValueName& name : qor::kEntryValueNames) {
        const char* value = name.narrow;
        SCOPED_TRACE(value);
        const auto ours = qortest::GetRawValue(kManager + "\\" + key, Ascii(value));
        const auto theirs = qortest::GetRawValue(kManager + "\\" + other, Ascii(value));
        ASSERT_TRUE(ours && theirs);
        EXPECT_EQ(theirs->type, ours->type);
        EXPECT_EQ(theirs->bytes, ours->bytes);
    }
}

TEST_F(Publishing, GoesThroughTheSystemManagerAndTheConnectedSystemAndPrintsOnlyTheKey) {
    const std::string systemKey = Publish({"--type", "system", "--location", QOR_SAMPLE_FILE, "--id", kExampleSystem});
    ASSERT_FALSE(systemKey.empty());
    // The system published just above is what --system connects to; its own registry, kObject,
    // gets the new entry and the System Manager's does not.
    const ProgramRun run = Qorreg({"publish", "--system", kExampleSystem, "--type", "docspace", "--location", QOR_SERVICES_FILE});
    ASSERT_EQ(0, run.status) << run.errors;
    EXPECT_EQ("", run.errors);
    // The libraries' trace lines stay off standard output: the key is all there is.
    const std::vector<std::string> lines = Lines(run.output);
    ASSERT_EQ(1u, lines.size()) << run.output;
    const std::string key = lines[0];
    const auto parsed = qor::ParseGuidArgument(key);
    ASSERT_TRUE(parsed) << key;
    // Writing the parsed key out again must give the same characters, so a different letter case
    // or added braces would fail.
    EXPECT_EQ(qor::GuidString(*parsed), key) << "the key in the system's own form";
    EXPECT_TRUE(qortest::KeyExists(kObject + "\\" + key));
    EXPECT_FALSE(qortest::KeyExists(kManager + "\\" + key));

    const ProgramRun unpublish = Qorreg({"unpublish", "--system", kExampleSystem, key});
    ASSERT_EQ(0, unpublish.status) << unpublish.errors;
    EXPECT_FALSE(qortest::KeyExists(kObject + "\\" + key));
    // Unpublishing inside the system leaves the entry that makes the system reachable.
    EXPECT_TRUE(qortest::KeyExists(kManager + "\\" + systemKey));
}

TEST_F(Publishing, IntoASystemThatDoesNotConnectNamesItsResultCodeIn32Bits) {
    // These digits are the result code the message must show. As a negative 32-bit number widened
    // to 64 bits it would print as 0xffffffff80040227.
    const Text profile = Ascii("80040227");
    PutEntry(kManager, "5e000000-0000-4000-8000-000000000031", EntryValues(kExampleSystem, kSystemType, QOR_FIXTURE_FAILING_FILE, &profile));
    const Snapshot before = TakeSnapshot();
    const ProgramRun run = Qorreg({"publish", "--system", kExampleSystem, "--type", "docspace", "--location", "m.so"});
    EXPECT_EQ(1, run.status);
    EXPECT_EQ("qorreg: cannot publish: system " + std::string(kExampleSystem) +
                  " does not connect, so its registry cannot be reached: 0x80040227 (QORRC_BAD_RESOURCE_URL)\n",
              run.errors);
    EXPECT_EQ(before, TakeSnapshot());
}

TEST_F(Publishing, AModuleInAFolderWithANonAsciiNameLoads) {
    const std::filesystem::path folder = qortest::ProgramFolder() / std::filesystem::path(u8"qorreg-caf\u00E9-\u6A21\u5757");
    // A copy of its own, made afresh (a run before this one left its copy, which it had loaded).
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(qortest::ProgramFolder() / QOR_SAMPLE_FILE, folder / QOR_SAMPLE_FILE);
    // u8string has its own character type in C++20, so the bytes are copied into the std::string
    // the arguments take.
    const std::u8string module = (folder / QOR_SAMPLE_FILE).u8string();
    ASSERT_FALSE(Publish({"--type", "system", "--location", std::string(module.begin(), module.end()), "--id", kExampleSystem}).empty());

    IqorSystemManager* manager = nullptr;
    ASSERT_EQ(S_OK, qorConnectSystemManager(0, 0, nullptr, QOR_ENCODING_DEFAULT, nullptr, &IID_IqorSystemManager,
                                            reinterpret_cast<void**>(&manager)));
    IUnknown* system = nullptr;
    // Connects in this process, then runs check as a separate qorreg, so the path is tried from
    // both.
    EXPECT_EQ(S_OK, manager->ConnectSystem(&kExampleSystemId, nullptr, &IID_IUnknown, reinterpret_cast<void**>(&system)));
    if (system != nullptr) system->Release();
    manager->Release();

    const ProgramRun check = Qorreg({"check"});
    EXPECT_EQ(0, check.status) << check.errors;
}

}  // namespace
