// The installed systems: ConnectSystem and EnumerateSystems over the System Manager's registry,
// with systems served by the fixture modules.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <set>

#include "capture_stdout.h"
#include "counting_allocator.h"
#include "module_fixtures.h"
#include "qor/qor.h"
#include "registry_tree.h"

namespace {

using namespace qortest;

// Drives a System Manager along two roads to an installed system, connecting one by identifier and
// enumerating them, and checks both the answers and what reaches the modules. A case publishes
// entries through the manager's own service registry, takes one or both roads, and compares the
// results with what it published or with the calls the fixture modules recorded. The fixture
// starts from an empty registry key and a cleared call record. It ends by releasing its references
// and checking the allocator, so a case that leaves a manager alive fails there even when its own
// checks pass.
constexpr const char* kPath = QOR_SYSTEM_MANAGER_REGISTRY_KEY;

// Service identifiers of this binary; the System Manager library's module table lives as long as
// the process, so no two cases share one.
GUID SystemId(uint32_t n) { return {0x5A000000u + n, 0x5959, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x03}}; }

// Google Test builds a new object for each case, so the allocator's counts start afresh, while the
// registry and the module table outlast a case. The two raw pointers each own a reference: a case
// that releases one early must set it to null, or TearDown releases it a second time.
class Systems : public ::testing::Test {
protected:
    // A fatal assertion here skips the test body but not TearDown, which is why TearDown tests
    // both pointers for null.
    void SetUp() override {
        EmptyRegistryKey(kPath);  // installed systems: none, in a registry that exists
        QorFixtureClearCalls();
        manager = Connect(nullptr);
        ASSERT_NE(nullptr, manager);
        void* out = nullptr;
        ASSERT_EQ(S_OK, manager->QueryInterface(IID_IqorServiceRegistry, &out));
        registry = static_cast<IqorServiceRegistry*>(out);
    }
    void TearDown() override {
        if (registry != nullptr) registry->Release();
        if (manager != nullptr) manager->Release();
        // The one reference is the fixture's own; a second would belong to a System Manager that
        // is still alive. The check has to follow both releases, because a living manager holds
        // the allocator.
        EXPECT_EQ(1, allocator.References());
        EXPECT_EQ(0, allocator.LiveBlocks());
        ClearRegistryKey(kPath);
    }

    // The caller owns the returned reference. Fatal assertions cannot be used in a function that
    // returns a value, so a failed connect is only reported here and callers test the pointer for
    // null. 77 is the context value that the modules are later expected to receive.
    IqorSystemManager* Connect(const OLECHAR* locale) {
        void* out = nullptr;
        EXPECT_EQ(S_OK, qorConnectSystemManager(77, 0, &allocator, 1000, locale, &IID_IqorSystemManager, &out));
        return static_cast<IqorSystemManager*>(out);
    }

    // Returns the key of the new entry, which is what UnpublishServiceEntry takes. The converted
    // strings are named locals because the call gets pointers into them. Without a profile the
    // entry is given a null pointer, not an empty string.
    GUID Publish(const GUID& id, const GUID& type, const char* module, const char* profile = nullptr) {
        const OleString location = Ole(module);
        const OleString text = profile != nullptr ? Ole(profile) : OleString();
        GUID key = GUID_NULL;
        EXPECT_EQ(S_OK, registry->PublishServiceEntry(&id, &type, profile != nullptr ? text.c_str() : nullptr,
                                                      &QOR_MODULE_TYPE_LIBRARY, location.c_str(), 1000, &key));
        return key;
    }

    // Enumerates the systems of a System Manager: the identifiers the modules were called with.
    std::set<std::string> EnumeratedIds(IqorSystemManager* from) {
        void* out = nullptr;
        // Eight objects are requested, more than any case here publishes, so the enumeration has
        // to run out and report QORRC_AT_ENUM_END.
        EXPECT_EQ(S_OK, from->EnumerateSystems(&IID_IEnumOfObject, &out));
        return DeliveredIds(static_cast<IEnumOfObject*>(out), 8, QORRC_AT_ENUM_END);
    }

    CountingAllocator allocator;
    IqorSystemManager* manager = nullptr;
    IqorServiceRegistry* registry = nullptr;
};

// ConnectSystem passes the caller's locale on as given, null included; the enumerated systems
// get the System Manager's own.
TEST_F(Systems, ConnectSystemPassesTheCallersLocaleAndEnumerationTheManagers) {
    const GUID id = SystemId(1);
    Publish(id, QOR_SERVICE_TYPE_SYSTEM, QOR_FIXTURE_SERVICE_FILE, "system profile");
    IqorSystemManager* german = Connect(OLESTR("de_DE"));
    ASSERT_NE(nullptr, german);
    // Named so that it outlives the loop: the table below keeps a pointer into it.
    const OleString italian = Ole("it_IT");
    struct Case {
        const char* what;
        IqorSystemManager* from;
        bool enumerate;
        const OLECHAR* locale;
        const char* expected;  // null: no locale
    } cases[] = {
        {"ConnectSystem, null locale", manager, false, nullptr, nullptr},
        {"ConnectSystem, a locale", manager, false, italian.c_str(), "it_IT"},
        {"EnumerateSystems, default locale", manager, true, nullptr, "en_US"},
        {"EnumerateSystems, the client's locale", german, true, nullptr, "de_DE"},
    };
    // In the third row the manager was made with a null locale, so the module must see en_US; the
    // fourth row runs the same enumeration from the manager made with de_DE. Both find the entry
    // published once above, since they read the same registry.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing for each row makes the count of exactly one call below mean one call per object
        // obtained.
        QorFixtureClearCalls();
        if (c.enumerate) {
            EXPECT_EQ(std::set<std::string>{GuidText(id)}, EnumeratedIds(c.from));
        } else {
            void* out = nullptr;
            ASSERT_EQ(S_OK, c.from->ConnectSystem(&id, c.locale, &IID_IUnknown, &out));
            ASSERT_NE(nullptr, out);
            static_cast<IUnknown*>(out)->Release();
        }
        const auto calls = FixtureCalls();
        ASSERT_EQ(1u, calls.size());
        // The manager that was asked is also the one handed to the module, so c.from tells the two
        // managers apart. Both roads ask the module for IID_IUnknown and pass on the context value
        // 77.
        ExpectCallArguments(calls[0],
                            {77u, "system profile", &allocator, c.from, c.expected, QOR_SERVICE_TYPE_SYSTEM, id, IID_IUnknown});
    }
    german->Release();
}

TEST_F(Systems, ConnectSystemFailsAsItsModuleOrItsRegistryDoes) {
    const GUID plain = SystemId(10);
    const GUID failing = SystemId(11);
    const GUID unknown = SystemId(12);
    const GUID docSpace = SystemId(13);
    Publish(plain, QOR_SERVICE_TYPE_SYSTEM, QOR_FIXTURE_SERVICE_FILE);
    // The failing fixture takes the result it is to answer from its profile, written as
    // hexadecimal digits.
    Publish(failing, QOR_SERVICE_TYPE_SYSTEM, QOR_FIXTURE_FAILING_FILE, "8004021c");
    Publish(docSpace, QOR_SERVICE_TYPE_DOCSPACE, QOR_FIXTURE_SERVICE_FILE);  // no system
    // outUntouched separates two kinds of failure: a null argument is refused before the caller's
    // pointer is written, while a failed lookup or module call sets it to null.
    struct Case {
        const char* what;
        const GUID* id;
        const GUID* iid;
        bool nullOut;
        HRESULT expected;
        bool outUntouched;
    } cases[] = {
        {"null out", &plain, &IID_IUnknown, true, E_INVALIDARG, true},
        {"null identifier", nullptr, &IID_IUnknown, false, E_INVALIDARG, true},
        {"no such system", &unknown, &IID_IUnknown, false, QORRC_ITEM_NOT_FOUND, false},
        {"a document space is no system", &docSpace, &IID_IUnknown, false, QORRC_ITEM_NOT_FOUND, false},
        {"the module refuses the interface", &plain, &IID_IqorSystem, false, E_NOINTERFACE, false},
        {"the module fails", &failing, &IID_IUnknown, false, QORRC_NOT_SUPPORTED, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The pointer starts as its own address, a value that is neither null nor an object, so an
        // untouched pointer can be told from one that was cleared.
        void* out = &out;
        HRESULT hr = S_OK;
        const std::string trace =
            CaptureStdout([&] { hr = manager->ConnectSystem(c.id, nullptr, c.iid, c.nullOut ? nullptr : &out); });
        // Position 0 demands that the trace line comes before any other output, even when the call
        // is refused for a null argument. A missing line fails too, as find then returns npos.
        EXPECT_EQ(0u, trace.find("\tDebug: Call to CqorSystemManager::IqorSystemManager::ConnectSystem\n"));  // first
        EXPECT_EQ(c.expected, hr);
        if (!c.nullOut) {
            EXPECT_EQ(c.outUntouched ? static_cast<void*>(&out) : nullptr, out);
        }
    }
}

TEST_F(Systems, EnumerateSystemsAnswersForTheEnumeratorsInterfacesOnly) {
    struct Case {
        const GUID* iid;
        HRESULT expected;
    } cases[] = {{&IID_IEnumOfObject, S_OK}, {&IID_IUnknown, S_OK}, {&IID_IqorSystem, E_INVALIDARG}, {&IID_IMalloc, E_INVALIDARG}};
    for (const auto& c : cases) {
        SCOPED_TRACE(GuidText(*c.iid));
        void* out = &out;
        EXPECT_EQ(c.expected, manager->EnumerateSystems(c.iid, &out));
        // Since the pointer starts non-null, this also demands that a refused interface clears it.
        EXPECT_EQ(c.expected == S_OK, out != nullptr);
        if (out != nullptr) static_cast<IUnknown*>(out)->Release();
    }
    EXPECT_EQ(E_INVALIDARG, manager->EnumerateSystems(&IID_IEnumOfObject, nullptr));
}

// Four entries are published and two are expected. The document space is left out by its type, and
// the system whose module cannot serve it is passed over without ending the enumeration: the
// system published after it still arrives.
TEST_F(Systems, EnumerationDeliversTheSystemsOnly) {
    EXPECT_EQ(std::set<std::string>{}, EnumeratedIds(manager));  // none installed
    Publish(SystemId(20), QOR_SERVICE_TYPE_SYSTEM, QOR_FIXTURE_SERVICE_FILE);
    Publish(SystemId(21), QOR_SERVICE_TYPE_DOCSPACE, QOR_FIXTURE_SERVICE_FILE);
    Publish(SystemId(22), QOR_SERVICE_TYPE_SYSTEM, QOR_FIXTURE_NOEXPORT_FILE);
    Publish(SystemId(23), QOR_SERVICE_TYPE_SYSTEM, QOR_FIXTURE_SERVICE_B_FILE);
    EXPECT_EQ((std::set<std::string>{GuidText(SystemId(20)), GuidText(SystemId(23))}), EnumeratedIds(manager));
}

// A system and an enumerator each hold the System Manager: it outlives the client's reference.
TEST_F(Systems, SystemsAndEnumeratorsKeepTheManagerAlive) {
    const GUID id = SystemId(30);
    Publish(id, QOR_SERVICE_TYPE_SYSTEM, QOR_FIXTURE_SERVICE_FILE);
    // Dropped first so that the registry interface adds nothing to the count traced below; null
    // keeps TearDown from releasing it again.
    registry->Release();
    registry = nullptr;

    void* connected = nullptr;
    ASSERT_EQ(S_OK, manager->ConnectSystem(&id, nullptr, &IID_IUnknown, &connected));
    void* out = nullptr;
    ASSERT_EQ(S_OK, manager->EnumerateSystems(&IID_IEnumOfObject, &out));
    auto* e = static_cast<IEnumOfObject*>(out);
    IUnknown* enumerated = nullptr;
    ASSERT_EQ(S_OK, e->GetNext(1, &enumerated, nullptr));

    // The four references are the client's, the connected system's, the enumerator's and the
    // enumerated system's. Giving up the client's leaves 3, and the next two releases leave 1.
    EXPECT_EQ("\tDebug: Call to CqorSystemManager::IUnknown::Release(4 to 3)\n", CaptureStdout([&] { manager->Release(); }));
    manager = nullptr;
    static_cast<IUnknown*>(connected)->Release();
    e->Release();
    // One reference is the fixture's own and one is the manager's, which goes when the last system
    // lets the manager go.
    EXPECT_EQ(2, allocator.References());  // the enumerated system still holds the System Manager
    enumerated->Release();
    EXPECT_EQ(1, allocator.References());
}

// Both roads share one binding: once bound, the system is connected without its registry entry.
TEST_F(Systems, ASystemIsBoundOnceWhicheverRoadComesFirst) {
    const GUID first = SystemId(40);
    const GUID second = SystemId(41);
    const GUID firstKey = Publish(first, QOR_SERVICE_TYPE_SYSTEM, QOR_FIXTURE_SERVICE_FILE);
    void* out = nullptr;
    ASSERT_EQ(S_OK, manager->ConnectSystem(&first, nullptr, &IID_IUnknown, &out));
    // The object is given up before the entry is removed, so the second connect cannot lean on a
    // reference held here; what remains is the binding.
    static_cast<IUnknown*>(out)->Release();
    ASSERT_EQ(S_OK, registry->UnpublishServiceEntry(&firstKey));
    ASSERT_EQ(S_OK, manager->ConnectSystem(&first, nullptr, &IID_IUnknown, &out));
    static_cast<IUnknown*>(out)->Release();

    const GUID secondKey = Publish(second, QOR_SERVICE_TYPE_SYSTEM, QOR_FIXTURE_SERVICE_FILE);
    // Here the enumeration does the binding. The first system is absent although it is still
    // bound, because the enumeration follows the registry entries and its entry is gone.
    EXPECT_EQ(std::set<std::string>{GuidText(second)}, EnumeratedIds(manager));
    ASSERT_EQ(S_OK, registry->UnpublishServiceEntry(&secondKey));
    ASSERT_EQ(S_OK, manager->ConnectSystem(&second, nullptr, &IID_IUnknown, &out));
    static_cast<IUnknown*>(out)->Release();
}

// A module whose load-time code connects another system through the System Manager: the binding
// of the first is under way in the same table when the second is bound. Neither waits for the
// other. A connection that never returns ends the test program, since nothing can free it.
TEST_F(Systems, AModuleThatConnectsASystemWhileItIsLoadedIsBound) {
    const GUID binding = SystemId(50);
    Publish(binding, QOR_SERVICE_TYPE_SYSTEM, QOR_FIXTURE_BINDING_FILE);
    // The load-time code connects this identifier, so its entry must exist before the outer
    // connect starts.
    Publish(kQorFixtureBoundAtLoadId, QOR_SERVICE_TYPE_SYSTEM, QOR_FIXTURE_SERVICE_FILE);

    // Runs on its own thread so that a deadlock can be noticed. The lambda uses the test's locals
    // by reference, which is sound because the test does not go on until the thread has finished.
    auto connecting = std::async(std::launch::async, [&] {
        void* out = nullptr;
        const HRESULT hr = manager->ConnectSystem(&binding, nullptr, &IID_IUnknown, &out);
        if (out != nullptr) static_cast<IUnknown*>(out)->Release();
        return hr;
    });
    // A failed assertion would not do here: leaving the test destroys the future, and the
    // destructor of a future from std::async waits for its thread. _Exit ends the process without
    // that wait, and the message is flushed first because _Exit need not flush streams.
    if (connecting.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        std::fprintf(stderr, "connecting a system whose module binds another while it is loaded never returned\n");
        std::fflush(stderr);
        std::_Exit(1);
    }
    EXPECT_EQ(S_OK, connecting.get());
    const auto calls = FixtureCalls();
    // Load-time code finishes before the library can be asked for its own system, so the nested
    // connection is recorded first and the outer system last.
    ASSERT_EQ(3u, calls.size());
    // The module of the system bound at load, the load-time code's own result, then the system.
    EXPECT_EQ(GuidText(kQorFixtureBoundAtLoadId), GuidText(calls[0].id));
    EXPECT_STREQ("at load", calls[1].module);
    EXPECT_EQ(S_OK, calls[1].result);
    EXPECT_STREQ("binding", calls[2].module);
    EXPECT_EQ(GuidText(binding), GuidText(calls[2].id));
}

}  // namespace
