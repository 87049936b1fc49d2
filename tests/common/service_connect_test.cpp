// Binding service modules and connecting services, by identifier and by registry entry. Each
// case has a registry key and a module table of its own.
#include <gtest/gtest.h>

#include "counting_allocator.h"
#include "module_table.h"
#include "registry_tree.h"
#include "service_connect.h"
#include "service_entries.h"

using namespace qor;

namespace {

using namespace qortest;

constexpr char kPath[] = "Software\\QOR\\Tests\\Service Connect";
constexpr HRESULT kNotFound = QORRC_ITEM_NOT_FOUND;
const GUID kType = QOR_SERVICE_TYPE_DOCSPACE;

class ServiceConnect : public ::testing::Test {
protected:
    void SetUp() override {
        ClearRegistryKey(kPath);
        QorFixtureClearCalls();
        ASSERT_EQ(S_OK, registry.GetConstructionStatus());
    }
    void TearDown() override { ClearRegistryKey(kPath); }

    void Write(const EntryDraft& draft) { ASSERT_EQ(S_OK, WriteServiceEntry(registry, draft)); }

    HRESULT ById(uint32_t n, void** out, const OLECHAR* locale = nullptr, int32_t encoding = 1000) {
        const GUID id = ServiceId(n);
        return ConnectServiceById(&id, &kType, encoding, 0x1234ABCD, &allocator, &owner, locale, &IID_IUnknown, &registry, out,
                                  table);
    }
    HRESULT ByEntry(uint32_t n, void** out, const OLECHAR* locale = nullptr) {
        const GUID key = EntryKey(n);
        return ConnectServiceByEntry(&key, 0x1234ABCD, &allocator, &owner, locale, &IID_IUnknown, &registry, out, table);
    }
    // Connects and gives the object back at once; the module's result.
    HRESULT Touch(bool byId, uint32_t n) {
        void* out = nullptr;
        const HRESULT hr = byId ? ById(n, &out) : ByEntry(n, &out);
        if (out != nullptr && hr == S_OK) static_cast<IUnknown*>(out)->Release();
        return hr;
    }

    CountingOwner owner;
    CountingAllocator allocator;
    CqorServiceRegistry registry{&owner, kPath, 1000, &allocator};
    ServiceModuleTable table;
};

// What the module receives, by either road, for an entry with and without a profile and with
// and without a locale.
TEST_F(ServiceConnect, HandsTheModuleItsTenArguments) {
    struct Case {
        const char* what;
        bool byId;
        const char* profile;
        const char* locale;
    } cases[] = {
        {"by id, profile and locale", true, "the profile", "de_DE"},
        {"by id, neither", true, nullptr, nullptr},
        {"by entry, profile and locale", false, "the profile", "de_DE"},
        {"by entry, neither", false, nullptr, nullptr},
    };
    uint32_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ++n;
        Write(ServiceEntry(n, kType, QOR_FIXTURE_SERVICE_FILE, c.profile));
        QorFixtureClearCalls();
        const OleString locale = c.locale != nullptr ? Ole(c.locale) : OleString();
        void* out = nullptr;
        const HRESULT hr = c.byId ? ById(n, &out, c.locale != nullptr ? locale.c_str() : nullptr)
                                  : ByEntry(n, &out, c.locale != nullptr ? locale.c_str() : nullptr);
        ASSERT_EQ(S_OK, hr);
        ASSERT_NE(nullptr, out);

        const auto calls = FixtureCalls();
        ASSERT_EQ(1u, calls.size());
        const QorFixtureCall& call = calls[0];
        ExpectCallArguments(call, {0x1234ABCDu, c.profile, &allocator, &owner, c.locale, kType, ServiceId(n), IID_IUnknown});
        EXPECT_EQ(&out, call.out);
        EXPECT_EQ(out, call.object);

        // The profile was a qor string of the caller's allocator, and is given back.
        EXPECT_EQ(0, allocator.LiveBlocks());
        // The object holds its owner until it is released.
        EXPECT_EQ(2, owner.References());
        static_cast<IUnknown*>(out)->Release();
        EXPECT_EQ(1, owner.References());
    }
}

TEST_F(ServiceConnect, ByIdPassesEncoding1000WhateverItIsGiven) {
    Write(ServiceEntry(1, kType, QOR_FIXTURE_SERVICE_FILE));
    for (int32_t encoding : {1000, 1001, 0, -1}) {
        QorFixtureClearCalls();
        void* out = nullptr;
        ASSERT_EQ(S_OK, ById(1, &out, nullptr, encoding));
        static_cast<IUnknown*>(out)->Release();
        const auto calls = FixtureCalls();
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ(1000, calls[0].encoding) << "argument " << encoding;
    }
}

// The profile copy is the one allocation a connection makes; without memory for it the module
// is called all the same, without a profile.
TEST_F(ServiceConnect, WithoutMemoryForTheProfileTheModuleGetsNone) {
    Write(ServiceEntry(1, kType, QOR_FIXTURE_SERVICE_FILE, "some profile"));
    allocator.FailAfter(0);
    EXPECT_EQ(S_OK, Touch(true, 1));
    const auto calls = FixtureCalls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(0, calls[0].hasProfile);
    EXPECT_EQ(0, allocator.LiveBlocks());
}

// Once bound, a module is found again in the table: the registry is not read a second time.
TEST_F(ServiceConnect, BindsAModuleOnceForAllLaterConnections) {
    for (bool byId : {true, false}) {
        SCOPED_TRACE(byId ? "by id" : "by entry");
        ServiceModuleTable fresh;
        const uint32_t n = byId ? 1 : 2;
        Write(ServiceEntry(n, kType, QOR_FIXTURE_SERVICE_FILE));
        const GUID id = ServiceId(n);
        const GUID key = EntryKey(n);
        void* out = nullptr;
        auto connect = [&] {
            return byId ? ConnectServiceById(&id, &kType, 1000, 0, &allocator, &owner, nullptr, &IID_IUnknown, &registry, &out,
                                             fresh)
                        : ConnectServiceByEntry(&key, 0, &allocator, &owner, nullptr, &IID_IUnknown, &registry, &out, fresh);
        };
        ASSERT_EQ(S_OK, connect());
        static_cast<IUnknown*>(out)->Release();
        ASSERT_EQ(S_OK, registry.DeleteEntry(key));
        ASSERT_EQ(S_OK, connect());
        static_cast<IUnknown*>(out)->Release();
        EXPECT_EQ(1, fresh.RecordCount());
    }
    // Either road finds the record the other bound.
    Write(ServiceEntry(3, kType, QOR_FIXTURE_SERVICE_FILE));
    EXPECT_EQ(S_OK, Touch(false, 3));
    ASSERT_EQ(S_OK, registry.DeleteEntry(EntryKey(3)));
    EXPECT_EQ(S_OK, Touch(true, 3));
    EXPECT_EQ(1, table.RecordCount());
}

// A module that cannot be bound leaves nothing behind, and the next connection tries again.
TEST_F(ServiceConnect, ModulesThatCannotBeBoundAreTriedAgainNextTime) {
    struct Case {
        const char* what;
        EntryDraft entry;
        bool byId;
        HRESULT expected;
    } cases[] = {
        {"no entry names the service", ServiceEntry(90, kType, QOR_FIXTURE_SERVICE_FILE), true, kNotFound},
        {"no entry under the key", ServiceEntry(90, kType, QOR_FIXTURE_SERVICE_FILE), false, E_ACCESSDENIED},
        {"entry without ServiceObjectID", ServiceEntry(1, kType, QOR_FIXTURE_SERVICE_FILE), false, kNotFound},
        {"entry without ModuleLocation", ServiceEntry(2, kType, nullptr), true, kNotFound},
        {"empty ModuleLocation", ServiceEntry(3, kType, ""), true, kNotFound},
        {"library that is not there", ServiceEntry(4, kType, "qor-no-such-module.bin"), true, kNotFound},
        {"library without the export", ServiceEntry(5, kType, QOR_FIXTURE_NOEXPORT_FILE), true, kNotFound},
        {"library without the export, by entry", ServiceEntry(6, kType, QOR_FIXTURE_NOEXPORT_FILE), false, kNotFound},
    };
    cases[2].entry.id.reset();
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t n = c.entry.key.Data1;
        // Case 90 is never written: it asks for what the registry does not have.
        if (n != 90) Write(c.entry);
        const int loads = QorFixtureLoads("noexport");
        const int unloads = QorFixtureUnloads("noexport");
        for (int attempt = 1; attempt <= 2; ++attempt) {
            void* out = nullptr;
            EXPECT_EQ(c.expected, c.byId ? ById(n, &out) : ByEntry(n, &out));
            EXPECT_EQ(nullptr, out);
            EXPECT_EQ(0, table.RecordCount());
        }
        // A library without the export was loaded and unloaded again on each attempt.
        const int expectedLoads = c.entry.location == Ole(QOR_FIXTURE_NOEXPORT_FILE) ? 2 : 0;
        EXPECT_EQ(loads + expectedLoads, QorFixtureLoads("noexport"));
        EXPECT_EQ(unloads + expectedLoads, QorFixtureUnloads("noexport"));
    }
    EXPECT_EQ(0u, FixtureCalls().size());
}

// The module's own failure comes back unchanged; the module stays bound and its profile freed.
TEST_F(ServiceConnect, TheModulesFailureComesBackAndTheModuleStaysBound) {
    const HRESULT codes[] = {QORRC_NOT_SUPPORTED, E_NOINTERFACE, static_cast<HRESULT>(0x80040123)};
    uint32_t n = 0;
    for (HRESULT code : codes) {
        ++n;
        char profile[16];
        std::snprintf(profile, sizeof profile, "%08lx", static_cast<unsigned long>(static_cast<uint32_t>(code)));
        Write(ServiceEntry(n, kType, QOR_FIXTURE_FAILING_FILE, profile));
        for (bool byId : {true, false}) {
            void* out = nullptr;
            EXPECT_EQ(code, byId ? ById(n, &out) : ByEntry(n, &out));
            EXPECT_EQ(nullptr, out);
        }
        EXPECT_EQ(static_cast<int>(n), table.RecordCount());
    }
    EXPECT_EQ(6u, FixtureCalls().size());
    EXPECT_EQ(0, allocator.LiveBlocks());
}

// An entry bound in a registry of another encoding: the record stays, every later connection is
// refused without loading or calling anything.
TEST_F(ServiceConnect, ByEntryRefusesAnEntryOfAnotherEncodingAndKeepsItsRecord) {
    EntryDraft entry = ServiceEntry(1, kType, QOR_FIXTURE_SERVICE_B_FILE);
    entry.encoding = Ole("1001");
    Write(entry);
    void* out = nullptr;
    EXPECT_EQ(E_INVALIDARG, ByEntry(1, &out));
    EXPECT_EQ(1, table.RecordCount());
    const int loads = QorFixtureLoads("service_b");
    EXPECT_EQ(E_INVALIDARG, ByEntry(1, &out));
    EXPECT_EQ(E_INVALIDARG, ByEntry(1, &out));
    EXPECT_EQ(loads, QorFixtureLoads("service_b"));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(0u, FixtureCalls().size());
    // By identifier the service of encoding 1000 is asked for, which no entry offers.
    EXPECT_EQ(kNotFound, ById(1, &out));
}

// By entry the module receives the entry's own identifiers, all zero where they do not parse.
TEST_F(ServiceConnect, ByEntryPassesTheEntrysIdentifiersOrZeros) {
    const GUID id = ServiceId(7);
    struct Case {
        const char* what;
        std::optional<OleString> type;
        std::optional<OleString> id;
        GUID expectedType;
        GUID expectedId;
    } cases[] = {
        {"plain texts", IdText(kType), IdText(id), kType, id},
        {"braced texts", Ole(("{" + GuidText(kType) + "}").c_str()), Ole(("{" + GuidText(id) + "}").c_str()), kType, id},
        {"type is no GUID", Ole("not a guid"), IdText(id), GUID_NULL, id},
        {"id is no GUID", IdText(kType), Ole("5e000007"), kType, GUID_NULL},
        {"neither is a GUID", Ole(""), Ole("{zz}"), GUID_NULL, GUID_NULL},
        {"no type", std::nullopt, IdText(id), GUID_NULL, id},
    };
    uint32_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EntryDraft entry = ServiceEntry(++n, kType, QOR_FIXTURE_SERVICE_FILE);
        entry.type = c.type;
        entry.id = c.id;
        Write(entry);
        QorFixtureClearCalls();
        ASSERT_EQ(S_OK, Touch(false, n));
        const auto calls = FixtureCalls();
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ(GuidText(c.expectedType), GuidText(calls[0].type));
        EXPECT_EQ(GuidText(c.expectedId), GuidText(calls[0].id));
    }
}

// Twenty records fill the table. A twenty-first module is refused at every attempt (its library,
// once bound, stays loaded), and the twenty keep working.
TEST_F(ServiceConnect, ATwentyFirstModuleFindsNoRoom) {
    for (uint32_t n = 1; n <= ServiceModuleTable::kSlots; ++n) {
        Write(ServiceEntry(n, kType, QOR_FIXTURE_SERVICE_FILE));
        ASSERT_EQ(S_OK, Touch(n % 2 == 0, n));
    }
    Write(ServiceEntry(21, kType, QOR_FIXTURE_SERVICE_B_FILE));
    QorFixtureClearCalls();
    for (bool byId : {true, false, true}) EXPECT_EQ(E_OUTOFMEMORY, Touch(byId, 21));
    EXPECT_EQ(ServiceModuleTable::kSlots, table.RecordCount());
    EXPECT_EQ(0u, FixtureCalls().size());
    EXPECT_EQ(1, QorFixtureLoads("service_b") - QorFixtureUnloads("service_b"));

    for (uint32_t n = 1; n <= ServiceModuleTable::kSlots; ++n) EXPECT_EQ(S_OK, Touch(n % 2 == 1, n)) << "service " << n;
    EXPECT_EQ(static_cast<size_t>(ServiceModuleTable::kSlots), FixtureCalls().size());
}

}  // namespace
