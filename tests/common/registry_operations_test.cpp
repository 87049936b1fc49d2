// The registration operations: reading, searching, publishing and unpublishing entries through
// IqorServiceRegistry.
#include <algorithm>
#include <string>
#include <vector>

#include "capture_stdout.h"
#include "ole_text.h"
#include "store_fixture.h"
#include "vtable_slot.h"

namespace {

using qortest::Ole;
using qortest::Text;

// Put into outputs before a call: one that still holds it afterwards was not written, while
// GUID_NULL means that it was cleared.
constexpr GUID kSentinel = {0xDEADBEEF, 0xDEAD, 0xBEEF, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kServiceId = {0x12345678, 0x9abc, 0xdef0, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}};
// Differs from the library module type only in the last digit of the first group, 07a17524 against
// 07a17523, so a check that compares less than the whole GUID would let it through.
constexpr GUID kOtherModuleType = {0x07A17524, 0xA626, 0x11D0, {0xB1, 0x1F, 0x00, 0x20, 0xAF, 0x27, 0xA8, 0x37}};

Text GuidValue(const GUID& id) { return Ole(qortest::GuidText(id).c_str()); }

// Every output of GetServiceEntry, pre-filled so that untouched ones show.
struct EntryOut {
    GUID id = kSentinel;
    GUID type = kSentinel;
    // The value 1 only marks the pointer as unwritten and is no string. Free may be called only
    // after a call has replaced both pointers with a string or null.
    OLECHAR* profile = reinterpret_cast<OLECHAR*>(1);
    GUID moduleType = kSentinel;
    OLECHAR* location = reinterpret_cast<OLECHAR*>(1);
    int32_t encoding = -7;
    uint16_t flag = 0xBEEF;

    // The encoding is a parameter because the two readers clear it differently: GetServiceEntry
    // leaves 0, FindServiceEntry leaves 1.
    void ExpectCleared(int32_t clearedEncoding) const {
        EXPECT_TRUE(IsEqualGUID(GUID_NULL, id));
        EXPECT_TRUE(IsEqualGUID(GUID_NULL, type));
        EXPECT_TRUE(IsEqualGUID(GUID_NULL, moduleType));
        EXPECT_EQ(nullptr, profile);
        EXPECT_EQ(nullptr, location);
        EXPECT_EQ(clearedEncoding, encoding);
        EXPECT_EQ(0, flag);
    }
    // Either pointer may be null, as after a read that made only one text or none. Both are reset,
    // so a second call has nothing left to free.
    void Free(IMalloc* allocator) {
        QOR_FREE_STRING(allocator, profile);
        QOR_FREE_STRING(allocator, location);
        profile = location = nullptr;
    }
};

class RegistryOperations : public qortest::StoreTest {
protected:
    void SetUp() override {
        // The base class goes first, since the interface is then taken from its registry_.
        StoreTest::SetUp();
        r_ = registry_.GetRegistryInterface();
    }
    void TearDown() override {
        // Gives back the reference taken in SetUp while the base fixture still stands. The call
        // runs inside a stdout capture, which takes in whatever is printed during it.
        qortest::CaptureStdout([this] { r_->Release(); });
        StoreTest::TearDown();
    }

    // Publishes with a library module type and encoding 1000, the values the operation accepts.
    // The check is an EXPECT because a fatal assertion cannot be used in a function that returns a
    // value. After a failure the test therefore runs on with whatever the key then holds,
    // kSentinel if nothing was written.
    GUID Publish(const GUID* id, const GUID& type, const OLECHAR* profile = nullptr,
                 const OLECHAR* location = OLESTR("module.dll")) {
        GUID key = kSentinel;
        EXPECT_EQ(S_OK, r_->PublishServiceEntry(id, &type, profile, &QOR_MODULE_TYPE_LIBRARY, location, 1000, &key));
        return key;
    }
    HRESULT Get(const GUID& key, EntryOut& out) {
        return r_->GetServiceEntry(&key, &out.id, &out.type, &out.profile, &out.moduleType, &out.location, &out.encoding,
                                   &out.flag);
    }
    // A null after starts the search at the first entry, and a null id, type, encoding or profile
    // leaves that filter out.
    HRESULT Find(const GUID* after, const GUID* id, const GUID* type, const int32_t* encoding, const OLECHAR* profile,
                 GUID* key, EntryOut& out) {
        return r_->FindServiceEntry(after, id, type, encoding, profile, key, &out.id, &out.type, &out.profile,
                                    &out.moduleType, &out.location, &out.encoding, &out.flag);
    }
    // Walks every entry passing the filters in key order, as a registration tool does.
    std::vector<std::string> Walk(const GUID* id, const GUID* type, const int32_t* encoding, const OLECHAR* profile,
                                  HRESULT* end) {
        std::vector<std::string> keys;
        GUID after{};
        // Null for the first step only; from then on it points to the key found last.
        const GUID* afterKey = nullptr;
        // A walk that does not advance would never end: more steps than entries is a fault.
        for (int step = 0; step < 100; ++step) {
            GUID key = kSentinel;
            // Only the key is asked for. The seven entry outputs are null, so no texts are
            // allocated that the walk would have to free.
            const HRESULT hr = r_->FindServiceEntry(afterKey, id, type, encoding, profile, &key, nullptr, nullptr, nullptr,
                                                    nullptr, nullptr, nullptr, nullptr);
            // Any result but S_OK ends the walk, a real failure included. Callers compare the code
            // with QORRC_AT_ENUM_END to know that the entries simply ran out.
            if (hr != S_OK) {
                *end = hr;
                EXPECT_TRUE(IsEqualGUID(GUID_NULL, key));
                return keys;
            }
            keys.push_back(qortest::GuidText(key));
            // The copy is needed because key is a new variable in each step, while afterKey must
            // still point to a live GUID in the next one.
            after = key;
            afterKey = &after;
        }
        ADD_FAILURE() << "the walk does not end";
        return keys;
    }
    std::string EntryPath(const GUID& key) const { return Entry(qortest::GuidText(key)); }

    IqorServiceRegistry* r_ = nullptr;
};

// ---- publishing -------------------------------------------------------------------------------

TEST_F(RegistryOperations, PublishedEntryReadsBackWithEveryValue) {
    // The location and the profile are both given here, so the read below has two texts to
    // allocate.
    const GUID key = Publish(&kServiceId, QOR_SERVICE_TYPE_DOCSPACE, OLESTR("profile text"), OLESTR("C:\\qor\\space.dll"));
    ASSERT_FALSE(IsEqualGUID(kSentinel, key));
    // The new entry is the single subkey, and its name is the text of the key that was returned.
    EXPECT_EQ(std::vector<std::string>{qortest::GuidText(key)}, qortest::SubkeyNames(path_));

    const std::string entry = EntryPath(key);
    const struct {
        const OLECHAR* name;
        Text value;
    } stored[] = {
        {OLESTR("ServiceObjectID"), GuidValue(kServiceId)},
        {OLESTR("ServiceObjectTypeID"), GuidValue(QOR_SERVICE_TYPE_DOCSPACE)},
        {OLESTR("Profile"), OLESTR("profile text")},
        {OLESTR("ModuleTypeID"), OLESTR("07a17523-a626-11d0-b11f-0020af27a837")},
        {OLESTR("ModuleLocation"), OLESTR("C:\\qor\\space.dll")},
        {OLESTR("CharSetEncodingID"), OLESTR("1000")},
    };
    for (const auto& value : stored) {
        const auto raw = qortest::GetRawValue(entry, value.name);
        ASSERT_TRUE(raw);
        // Every value is stored as text, the encoding number and the GUIDs included.
        EXPECT_EQ(DWORD{REG_SZ}, raw->type);
        EXPECT_EQ(value.value, qortest::StoredText(entry, value.name));
    }

    EntryOut out;
    ASSERT_EQ(S_OK, Get(key, out));
    EXPECT_TRUE(IsEqualGUID(kServiceId, out.id));
    EXPECT_TRUE(IsEqualGUID(QOR_SERVICE_TYPE_DOCSPACE, out.type));
    EXPECT_TRUE(IsEqualGUID(QOR_MODULE_TYPE_LIBRARY, out.moduleType));
    EXPECT_EQ(1000, out.encoding);
    EXPECT_EQ(0, out.flag);
    ASSERT_NE(nullptr, out.location);
    EXPECT_EQ(Text(OLESTR("C:\\qor\\space.dll")), out.location);
    // C:\qor\space.dll has 16 characters. The count is read from the length word in front of the
    // text, so a plain character array would not pass.
    EXPECT_EQ(16u, QOR_GET_STRING_CHAR_COUNT(out.location));  // a qor string from our allocator
    EXPECT_EQ(Text(OLESTR("profile text")), out.profile);
    // The two blocks are the location and the profile; the GUIDs and numbers go straight into the
    // caller's variables.
    EXPECT_EQ(2, allocator_.LiveBlocks());
    out.Free(&allocator_);
}

TEST_F(RegistryOperations, PublishWithoutIdentifierOrProfileUsesTheNewKeyAndWritesNoProfile) {
    const GUID key = Publish(nullptr, QOR_SERVICE_TYPE_SYSTEM);
    // With no identifier given, the generated key doubles as the service identifier, so the entry
    // can still be found by one.
    EXPECT_EQ(GuidValue(key), qortest::StoredText(EntryPath(key), OLESTR("ServiceObjectID")));
    EXPECT_FALSE(qortest::GetRawValue(EntryPath(key), OLESTR("Profile")));
    Publish(nullptr, QOR_SERVICE_TYPE_SYSTEM);  // another entry that must not be found

    GUID found = kSentinel;
    EntryOut out;
    // The key is passed as the identifier filter, not as the place to start from. The search must
    // read ServiceObjectID and pass over the second entry, whose identifier is its own key.
    ASSERT_EQ(S_OK, Find(nullptr, &key, nullptr, nullptr, nullptr, &found, out));
    EXPECT_TRUE(IsEqualGUID(key, found));
    EXPECT_TRUE(IsEqualGUID(key, out.id));
    EXPECT_EQ(nullptr, out.profile);
    EXPECT_EQ(Text(OLESTR("module.dll")), out.location);
    out.Free(&allocator_);
}

TEST_F(RegistryOperations, InvalidPublishesWriteNothing) {
    const GUID& lib = QOR_MODULE_TYPE_LIBRARY;
    const GUID& type = QOR_SERVICE_TYPE_SYSTEM;
    const OLECHAR* location = OLESTR("module.dll");
    // Each row spoils one argument and keeps the rest valid, so a refusal can come from that
    // argument alone.
    const struct {
        const char* what;
        const GUID* type;
        const GUID* moduleType;
        const OLECHAR* location;
        int32_t encoding;
        bool outKey;
    } cases[] = {
        {"encoding 1001", &type, &lib, location, 1001, true},
        {"encoding 0", &type, &lib, location, 0, true},
        {"no location", &type, &lib, nullptr, 1000, true},
        {"no module type", &type, nullptr, location, 1000, true},
        {"other module type", &type, &kOtherModuleType, location, 1000, true},
        {"no service type", nullptr, &lib, location, 1000, true},
        {"no out key", &type, &lib, location, 1000, false},
    };
    for (const auto& c : cases) {
        GUID key = kSentinel;
        EXPECT_EQ(E_INVALIDARG, r_->PublishServiceEntry(&kServiceId, c.type, OLESTR("p"), c.moduleType, c.location, c.encoding,
                                                        c.outKey ? &key : nullptr))
            << c.what;
        // Refused arguments leave the caller's key untouched, unlike the readers, which clear
        // their outputs on failure.
        EXPECT_TRUE(IsEqualGUID(kSentinel, key)) << c.what;
        // Not even the registry key that holds the entries has been created, so the arguments are
        // checked before the first write.
        EXPECT_FALSE(qortest::KeyExists(path_)) << c.what;
    }
}

TEST_F(RegistryOperations, PublishThatCannotWriteAValueLeavesNoEntryButGivesTheKey) {
    UseNarrowPlatform();
    // U+263A is the one character outside ASCII in the location. With the narrow platform chosen
    // above, the publish fails on this text although all its arguments are valid.
    const Text location = Text(OLESTR("\\\\server\\")) + OLECHAR{0x263A} + OLESTR(".dll");
    GUID key = kSentinel;
    EXPECT_EQ(E_ACCESSDENIED, r_->PublishServiceEntry(nullptr, &QOR_SERVICE_TYPE_SYSTEM, nullptr, &QOR_MODULE_TYPE_LIBRARY,
                                                      location.c_str(), 1000, &key));
    // The key was already generated and handed out when the write failed, so a caller must go by
    // the result and not by the key.
    EXPECT_FALSE(IsEqualGUID(kSentinel, key));
    // No half-written entry may stay behind, since a search would otherwise come across it.
    EXPECT_TRUE(qortest::SubkeyNames(path_).empty());
}

// ---- reading one entry ------------------------------------------------------------------------

TEST_F(RegistryOperations, GetServiceEntryClearsEveryOutputWhenItFails) {
    EntryOut out;
    EXPECT_EQ(E_ACCESSDENIED, Get(kServiceId, out));  // no key path yet
    out.ExpectCleared(0);

    // Publishing creates the key path, so the next failure is due to the missing entry and no
    // longer to the missing path.
    Publish(nullptr, QOR_SERVICE_TYPE_SYSTEM);
    EntryOut missing;
    EXPECT_EQ(E_ACCESSDENIED, Get(kServiceId, missing));
    missing.ExpectCleared(0);

    EntryOut noKey;
    // A null key is refused with another code, yet the outputs are cleared all the same.
    EXPECT_EQ(E_INVALIDARG, r_->GetServiceEntry(nullptr, &noKey.id, &noKey.type, &noKey.profile, &noKey.moduleType,
                                                &noKey.location, &noKey.encoding, &noKey.flag));
    noKey.ExpectCleared(0);
}

TEST_F(RegistryOperations, GetServiceEntryFillsDefaultsForMissingValues) {
    const GUID key = {0x0a000000, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    const std::string entry = EntryPath(key);
    // Text that does not parse as a GUID does not fail the read. The service type falls back to
    // GUID_NULL, while the module type below falls back to the library type.
    qortest::PutText(entry, OLESTR("ServiceObjectTypeID"), OLESTR("not a guid"));
    qortest::PutText(entry, OLESTR("ServiceObjectID"), OLESTR("{0x12345678, 0x9abc, 0xdef0, { 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}}"));
    qortest::PutText(entry, OLESTR("ModuleTypeID"), OLESTR("unparsable"));

    EntryOut out;
    ASSERT_EQ(S_OK, Get(key, out));
    EXPECT_TRUE(IsEqualGUID(kServiceId, out.id));  // any input form of GUID text
    EXPECT_TRUE(IsEqualGUID(GUID_NULL, out.type));
    EXPECT_TRUE(IsEqualGUID(QOR_MODULE_TYPE_LIBRARY, out.moduleType));
    // No encoding was stored, so 1000 is the default. The two missing texts come back as null, not
    // as empty strings.
    EXPECT_EQ(1000, out.encoding);
    EXPECT_EQ(nullptr, out.profile);
    EXPECT_EQ(nullptr, out.location);
    EXPECT_EQ(0, out.flag);

    // The all-zero key reads the first entry; every output may be left out.
    qortest::PutText(Entry("ffffffff-0000-0000-0000-000000000000"), OLESTR("CharSetEncodingID"), OLESTR("77"));
    // The two encodings tell which entry was read: 0a000000 sorts before ffffffff, so the all-zero
    // key must give -12 and not 77. The minus sign also shows that the number is read as signed.
    qortest::PutText(entry, OLESTR("CharSetEncodingID"), OLESTR("-12"));
    int32_t encoding = 0;
    ASSERT_EQ(S_OK, r_->GetServiceEntry(&GUID_NULL, nullptr, nullptr, nullptr, nullptr, nullptr, &encoding, nullptr));
    EXPECT_EQ(-12, encoding);
    EXPECT_EQ(S_OK, r_->GetServiceEntry(&key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(RegistryOperations, TextsThatCannotBeMadeFailWithTheOnesMadeLeftToTheCaller) {
    const GUID key = Publish(&kServiceId, QOR_SERVICE_TYPE_SYSTEM, OLESTR("profile"), OLESTR("location"));
    // The rows follow the order of allocation, location first and profile second. With 0
    // allocations allowed neither text is made; with 1 the location exists and only the profile
    // fails.
    const struct {
        int allocations;
        bool location;
    } cases[] = {{0, false}, {1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.allocations);
        allocator_.FailAfter(c.allocations);
        EntryOut out;
        EXPECT_EQ(E_OUTOFMEMORY, Get(key, out));
        EXPECT_EQ(c.location, out.location != nullptr);
        EXPECT_EQ(nullptr, out.profile);
        // The failed read does not take back the location it made, so the caller has to free it
        // even after E_OUTOFMEMORY.
        out.Free(&allocator_);
        allocator_.FailAfter(-1);
        EXPECT_EQ(0, allocator_.LiveBlocks());
    }
}

// ---- searching ---------------------------------------------------------------------------------

TEST_F(RegistryOperations, FindWalksEveryMatchingEntryOnceInAscendingKeyOrder) {
    std::vector<std::string> all;
    std::vector<std::string> systems;
    for (int i = 0; i < 6; ++i) {
        // Even steps publish system entries and odd ones docspace entries, three of each, so the
        // type filter has something to leave out.
        const bool system = i % 2 == 0;
        const GUID key = Publish(nullptr, system ? QOR_SERVICE_TYPE_SYSTEM : QOR_SERVICE_TYPE_DOCSPACE);
        all.push_back(qortest::GuidText(key));
        if (system) systems.push_back(qortest::GuidText(key));
    }
    // Names the walk must pass over, and one it must fold to lower case to place.
    qortest::PutKey(Entry("not-a-guid"));
    // This subkey has no values at all, yet the unfiltered walk must return it: the name alone
    // makes an entry. Without a stored type it does not pass the system filter.
    qortest::PutKey(Entry("FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFE"));
    all.push_back("ffffffff-ffff-ffff-ffff-fffffffffffe");
    // The generated keys need not ascend in the order of publishing, so the expected lists are
    // sorted. For lower-case GUID text of fixed width, string order is the order the walk must
    // follow.
    std::sort(all.begin(), all.end());
    std::sort(systems.begin(), systems.end());

    HRESULT end = S_OK;
    EXPECT_EQ(all, Walk(nullptr, nullptr, nullptr, nullptr, &end));
    EXPECT_EQ(QORRC_AT_ENUM_END, end);
    EXPECT_EQ(all, Walk(nullptr, nullptr, nullptr, OLESTR(""), &end));  // an empty profile filter is none
    EXPECT_EQ(systems, Walk(nullptr, &QOR_SERVICE_TYPE_SYSTEM, nullptr, nullptr, &end));
    const int32_t encoding = 1000;
    EXPECT_EQ(systems, Walk(nullptr, &QOR_SERVICE_TYPE_SYSTEM, &encoding, nullptr, &end));
    const int32_t other = 1001;
    // Entries exist, but none has encoding 1001. A filter that matches nothing gives the normal
    // end code, not an error.
    EXPECT_TRUE(Walk(nullptr, nullptr, &other, nullptr, &end).empty());
    EXPECT_EQ(QORRC_AT_ENUM_END, end);
    // None of the entries was published with a profile, so this filter rejects them all.
    EXPECT_TRUE(Walk(nullptr, nullptr, nullptr, OLESTR("profile"), &end).empty());
    EXPECT_EQ(QORRC_AT_ENUM_END, end);
}

TEST_F(RegistryOperations, FindThatSelectsNothingReportsEncodingOne) {
    EntryOut out;
    GUID key = kSentinel;
    EXPECT_EQ(E_ACCESSDENIED, Find(nullptr, nullptr, nullptr, nullptr, nullptr, &key, out));  // no key path
    // The encoding is 1 here, where GetServiceEntry would leave 0.
    out.ExpectCleared(1);
    EXPECT_TRUE(IsEqualGUID(GUID_NULL, key));

    const GUID published = Publish(nullptr, QOR_SERVICE_TYPE_SYSTEM);
    EntryOut after;
    // The failed search above cleared the key, so it is filled again to show that the next call
    // clears it too.
    key = kSentinel;
    // The start key itself is excluded from the search. As it belongs to the only entry, nothing
    // is left to find.
    EXPECT_EQ(QORRC_AT_ENUM_END, Find(&published, nullptr, nullptr, nullptr, nullptr, &key, after));
    after.ExpectCleared(1);
    EXPECT_TRUE(IsEqualGUID(GUID_NULL, key));
}

// Only a subkey named by its key's own text (in any case) is an entry: a braced name, one with
// short groups or the all-zero key parses as a key whose text names another subkey, or none.
TEST_F(RegistryOperations, FindPassesOverSubkeysNotNamedByTheirKeysText) {
    const char* names[] = {"{00000001-0000-0000-0000-000000000000}", "2-0-0-0000-000000000002",
                           "00000000-0000-0000-0000-000000000000", "0000000A-0000-0000-0000-0000000000AB"};
    // Every subkey gets the same encoding, so the filtered walk below cannot pass over the first
    // three because of their values; only their names rule them out.
    for (const char* name : names) qortest::PutText(Entry(name), OLESTR("CharSetEncodingID"), OLESTR("1000"));
    HRESULT end = S_OK;
    // The fourth name differs from its key's text just in the case of A and AB, so it counts and
    // comes back in lower case.
    EXPECT_EQ(std::vector<std::string>{"0000000a-0000-0000-0000-0000000000ab"}, Walk(nullptr, nullptr, nullptr, nullptr, &end));
    EXPECT_EQ(QORRC_AT_ENUM_END, end);
    const int32_t encoding = 1000;
    EXPECT_EQ(std::vector<std::string>{"0000000a-0000-0000-0000-0000000000ab"}, Walk(nullptr, nullptr, &encoding, nullptr, &end));
}

// ---- unpublishing ------------------------------------------------------------------------------

TEST_F(RegistryOperations, UnpublishRemovesAnEntryOnce) {
    const GUID key = Publish(nullptr, QOR_SERVICE_TYPE_SYSTEM);
    // A second entry shows that unpublishing removes only the one that was named.
    const GUID kept = Publish(nullptr, QOR_SERVICE_TYPE_SYSTEM);
    EXPECT_EQ(S_OK, r_->UnpublishServiceEntry(&key));
    // The entry is gone by now, so the second attempt fails with the same code as reading a
    // missing entry.
    EXPECT_EQ(E_ACCESSDENIED, r_->UnpublishServiceEntry(&key));
    EXPECT_EQ(E_INVALIDARG, r_->UnpublishServiceEntry(nullptr));
    EXPECT_EQ(std::vector<std::string>{qortest::GuidText(kept)}, qortest::SubkeyNames(path_));
}

// A registration tool built apart from the library reaches the operations by slot.
TEST_F(RegistryOperations, OperationsStandInTheirFixedSlots) {
    using PublishFn = HRESULT(STDMETHODCALLTYPE*)(void*, const GUID*, const GUID*, const OLECHAR*, const GUID*, const OLECHAR*,
                                                  int32_t, GUID*);
    using GetFn = HRESULT(STDMETHODCALLTYPE*)(void*, const GUID*, GUID*, GUID*, OLECHAR**, GUID*, OLECHAR**, int32_t*, uint16_t*);
    using FindFn = HRESULT(STDMETHODCALLTYPE*)(void*, const GUID*, const GUID*, const GUID*, const int32_t*, const OLECHAR*,
                                               GUID*, GUID*, GUID*, OLECHAR**, GUID*, OLECHAR**, int32_t*, uint16_t*);
    using UnpublishFn = HRESULT(STDMETHODCALLTYPE*)(void*, const GUID*);
    // The calls below go through plain function pointers, so the object is passed explicitly as
    // the first argument.
    void* self = r_;

    GUID key{};
    // Slots count from 0: reading is 3, searching 4, publishing 6 and unpublishing 7. Adding,
    // removing or reordering virtual methods ahead of these would make a separately built tool
    // call the wrong one, even though code compiled against the new header would still work.
    ASSERT_EQ(S_OK, qortest::Slot<PublishFn>(self, 6)(self, &kServiceId, &QOR_SERVICE_TYPE_SYSTEM, nullptr,
                                                       &QOR_MODULE_TYPE_LIBRARY, OLESTR("slot.dll"), 1000, &key));
    GUID id{};
    ASSERT_EQ(S_OK, qortest::Slot<GetFn>(self, 3)(self, &key, &id, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_TRUE(IsEqualGUID(kServiceId, id));
    GUID found{};
    // The null first argument after the object means a search from the start, and the identifier
    // is the only filter. It must lead back to the entry just published through slot 6.
    ASSERT_EQ(S_OK, qortest::Slot<FindFn>(self, 4)(self, nullptr, &kServiceId, nullptr, nullptr, nullptr, &found, nullptr,
                                                    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_TRUE(IsEqualGUID(key, found));
    EXPECT_EQ(S_OK, qortest::Slot<UnpublishFn>(self, 7)(self, &key));
    EXPECT_TRUE(qortest::SubkeyNames(path_).empty());
}

}  // namespace
