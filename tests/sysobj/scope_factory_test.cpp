// The scope factory: connected from the System Object's registry on the first request for
// IqorScopeFactory, kept for the System Object's life, tried again after every failure, and its
// two operations passed on unchanged.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "capture_stdout.h"
#include "registry_tree.h"
#include "system_fixture.h"

namespace {

using namespace qortest;

using ScopeFactory = SystemObjectTest;

constexpr char kConnectLine[] = "\tDebug: Call to CqorSystemObject::ConnectScopeFactory\n";

bool Contains(const std::string& trace, const char* line) { return trace.find(line) != std::string::npos; }

TEST_F(ScopeFactory, IsConnectedOnceAndItsOperationsArePassedOnUnchanged) {
    const OleString german = Ole("de_DE");
    IqorSystem* system = Make(nullptr, german.c_str(), 42);
    ASSERT_NE(nullptr, system);
    Publish(system, QOR_SCOPEFACTORY_DEFAULT_ID, QOR_SERVICE_TYPE_SCOPEFACTORY, QOR_FIXTURE_SERVICE_FILE, "factory profile");

    void* out = nullptr;
    std::string trace = CaptureStdout([&] { ASSERT_EQ(S_OK, system->QueryInterface(IID_IqorScopeFactory, &out)); });
    EXPECT_TRUE(Contains(trace, kConnectLine)) << trace;
    // The System Object's own interface, which forwards; not the module's object.
    EXPECT_EQ(static_cast<void*>(static_cast<IqorScopeFactory*>(static_cast<CqorSystemObject*>(system))), out);
    auto* factory = static_cast<IqorScopeFactory*>(out);
    auto calls = FixtureCalls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(42u, calls[0].context);
    EXPECT_EQ(static_cast<IUnknown*>(system), calls[0].owner);
    EXPECT_EQ(static_cast<IMalloc*>(&allocator), calls[0].allocator);
    EXPECT_EQ(Ole("de_DE"), OleString(calls[0].locale));
    EXPECT_EQ(Ole("factory profile"), OleString(calls[0].profile));
    EXPECT_EQ(GuidText(QOR_SCOPEFACTORY_DEFAULT_ID), GuidText(calls[0].id));
    EXPECT_EQ(GuidText(QOR_SERVICE_TYPE_SCOPEFACTORY), GuidText(calls[0].type));
    EXPECT_EQ(GuidText(IID_IqorScopeFactory), GuidText(calls[0].iid));

    void* again = nullptr;
    trace = CaptureStdout([&] { ASSERT_EQ(S_OK, system->QueryInterface(IID_IqorScopeFactory, &again)); });
    EXPECT_FALSE(Contains(trace, kConnectLine)) << trace;
    EXPECT_EQ(out, again);
    EXPECT_EQ(1, QorFixtureCallCount());
    static_cast<IUnknown*>(again)->Release();

    const struct {
        ULONG_PTR a[4];
    } arguments[] = {{{1, 2, 3, 4}}, {{0, 0, 0, 0}}, {{9, 0, 7, 1}}};
    for (const auto& c : arguments) {
        EXPECT_EQ(QorFixtureScopeOperation1(c.a[0], c.a[1], c.a[2], c.a[3]),
                  factory->ScopeFactoryOperation1(c.a[0], c.a[1], c.a[2], c.a[3]));
        EXPECT_EQ(QorFixtureScopeOperation2(c.a[0], c.a[1]), factory->ScopeFactoryOperation2(c.a[0], c.a[1]));
    }
    EXPECT_EQ(static_cast<HRESULT>(0x14321), factory->ScopeFactoryOperation1(1, 2, 3, 4));
    factory->Release();
    EXPECT_EQ(1, QorFixtureLiveObjects());  // held by the System Object until it goes
}

// Nothing registered, or a module that fails (and writes junk into its result): every request
// answers E_NOINTERFACE and tries again; nothing is held, so the operations answer E_UNEXPECTED.
TEST_F(ScopeFactory, AFailedConnectionIsTriedAgainOnEveryRequest) {
    const struct {
        const char* what;
        const char* module;
        const char* profile;
        int moduleCallsPerRequest;
    } cases[] = {
        {"none registered", nullptr, nullptr, 0},
        {"the module fails", QOR_FIXTURE_FAILING_FILE, "80040209 dirty", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ClearRegistryKey(QOR_SYSTEM_OBJECT_REGISTRY_KEY);
        QorFixtureClearCalls();
        IqorSystem* system = Make();
        ASSERT_NE(nullptr, system);
        if (c.module != nullptr) Publish(system, QOR_SCOPEFACTORY_DEFAULT_ID, QOR_SERVICE_TYPE_SCOPEFACTORY, c.module, c.profile);
        for (int request = 1; request <= 3; ++request) {
            void* out = &out;
            const std::string trace = CaptureStdout([&] { EXPECT_EQ(E_NOINTERFACE, system->QueryInterface(IID_IqorScopeFactory, &out)); });
            EXPECT_TRUE(Contains(trace, kConnectLine)) << trace;
            EXPECT_EQ(nullptr, out);
            EXPECT_EQ(request * c.moduleCallsPerRequest, QorFixtureCallCount());
        }
        // Connected directly, the result is null too, whatever the module wrote.
        void* direct = &direct;
        const HRESULT expected = c.module != nullptr ? static_cast<HRESULT>(0x80040209) : QORRC_ITEM_NOT_FOUND;
        CaptureStdout([&] {
            EXPECT_EQ(expected, static_cast<CqorSystemObject*>(system)->ConnectScopeFactory(nullptr, nullptr,
                                                                                             &IID_IqorScopeFactory, &direct));
        });
        EXPECT_EQ(nullptr, direct);
        IqorScopeFactory* forwarding = static_cast<CqorSystemObject*>(system);
        EXPECT_EQ(E_UNEXPECTED, forwarding->ScopeFactoryOperation1(1, 2, 3, 4));
        EXPECT_EQ(E_UNEXPECTED, forwarding->ScopeFactoryOperation2(1, 2));
    }
}

// Called directly: the identifier given (the default when null), and the System Object's own
// locale when none is given.
TEST_F(ScopeFactory, ConnectPassesTheIdentifierAndTheLocaleOrItsOwn) {
    const OleString german = Ole("de_DE");
    IqorSystem* system = Make(nullptr, german.c_str(), 5);
    ASSERT_NE(nullptr, system);
    const GUID other = {0x827E66D1, 0x5239, 0x11D1, {0x85, 0x87, 0x00, 0xA0, 0x24, 0x50, 0x6A, 0x3E}};
    Publish(system, QOR_SCOPEFACTORY_DEFAULT_ID, QOR_SERVICE_TYPE_SCOPEFACTORY, QOR_FIXTURE_SERVICE_FILE);
    Publish(system, other, QOR_SERVICE_TYPE_SCOPEFACTORY, QOR_FIXTURE_SERVICE_B_FILE);
    auto* object = static_cast<CqorSystemObject*>(system);
    const OleString italian = Ole("it_IT");
    const struct {
        const char* what;
        const GUID* id;
        const OLECHAR* locale;
        const char* module;
        const GUID* expectedId;
        const char* expectedLocale;
    } cases[] = {
        {"default, own locale", nullptr, nullptr, "service", &QOR_SCOPEFACTORY_DEFAULT_ID, "de_DE"},
        {"default, a locale", nullptr, italian.c_str(), "service", &QOR_SCOPEFACTORY_DEFAULT_ID, "it_IT"},
        {"another one", &other, nullptr, "service_b", &other, "de_DE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QorFixtureClearCalls();
        void* out = nullptr;
        ASSERT_EQ(S_OK, object->ConnectScopeFactory(c.id, c.locale, &IID_IUnknown, &out));
        const auto calls = FixtureCalls();
        ASSERT_EQ(1u, calls.size());
        EXPECT_STREQ(c.module, calls[0].module);
        EXPECT_EQ(GuidText(*c.expectedId), GuidText(calls[0].id));
        EXPECT_EQ(Ole(c.expectedLocale), OleString(calls[0].locale));
        EXPECT_EQ(5u, calls[0].context);
        EXPECT_EQ(GuidText(IID_IUnknown), GuidText(calls[0].iid));
        static_cast<IUnknown*>(out)->Release();
    }
    EXPECT_EQ(E_INVALIDARG, object->ConnectScopeFactory(nullptr, nullptr, &IID_IUnknown, nullptr));
    // A direct connection is the caller's: the field stays empty until the first request.
    IqorScopeFactory* forwarding = object;
    EXPECT_EQ(E_UNEXPECTED, forwarding->ScopeFactoryOperation2(0, 0));
}

// A scope-factory module that takes a reference on its owner and gives it back while it is being
// connected, during the System Object's own construction (the entry asked for IqorScopeFactory):
// the count passes through 0 there, and the System Object must still outlive its construction.
TEST_F(ScopeFactory, AModuleThatTouchesItsOwnerWhileConnectedDuringConstructionLeavesItWhole) {
    Publish(Make(), QOR_SCOPEFACTORY_DEFAULT_ID, QOR_SERVICE_TYPE_SCOPEFACTORY, QOR_FIXTURE_SERVICE_FILE, "TOUCH_OWNER");
    const int ownerReferences = owner.References();

    void* out = nullptr;
    CqorSystemObject* system = nullptr;
    const std::string trace = CaptureStdout([&] {
        system = new CqorSystemObject(0, &allocator, &owner, 1000, nullptr, &QOR_SERVICE_TYPE_SYSTEM, &kExampleSystemId,
                                      &IID_IqorScopeFactory, &out, modules);
    });
    ASSERT_EQ(S_OK, system->GetConstructionStatus());
    ASSERT_EQ(static_cast<void*>(static_cast<IqorScopeFactory*>(system)), out);
    EXPECT_EQ(ownerReferences + 1, owner.References());  // still held: the System Object is alive
    // The counts as a plain counter shows them, the module's step through 0 included.
    std::vector<std::string> counts;
    for (size_t at = trace.find("::IUnknown::"); at != std::string::npos; at = trace.find("::IUnknown::", at + 1)) {
        const size_t end = trace.find('\n', at);
        if (trace.compare(at, 19, "::IUnknown::AddRef(") == 0 || trace.compare(at, 20, "::IUnknown::Release(") == 0)
            counts.push_back(trace.substr(at + 12, end - at - 12));
    }
    EXPECT_EQ((std::vector<std::string>{"AddRef(0 to 1)", "Release(1 to 0)", "AddRef(0 to 1)"}), counts) << trace;

    auto* factory = static_cast<IqorScopeFactory*>(out);
    EXPECT_EQ(QorFixtureScopeOperation1(1, 2, 3, 4), factory->ScopeFactoryOperation1(1, 2, 3, 4));
    EXPECT_EQ(2u, factory->AddRef());
    EXPECT_EQ(1u, factory->Release());
    EXPECT_EQ(0u, factory->Release());  // the last one destroys it; the owner is given back
    EXPECT_EQ(ownerReferences, owner.References());
}

// Several threads ask one fresh System Object for its scope factory at once and call through it:
// one factory is connected, every call reaches it, and it is released with the System Object.
TEST_F(ScopeFactory, ThreadsAskingAtOnceShareOneFactory) {
    IqorSystem* system = Make();
    ASSERT_NE(nullptr, system);
    Publish(system, QOR_SCOPEFACTORY_DEFAULT_ID, QOR_SERVICE_TYPE_SCOPEFACTORY, QOR_FIXTURE_SERVICE_FILE);
    QorFixtureClearCalls();

    constexpr int kThreads = 8;
    constexpr int kRounds = 200;
    std::atomic<int> wrong{0};
    std::atomic<bool> go{false};
    CaptureStdout([&] {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                while (!go.load()) std::this_thread::yield();
                for (int round = 0; round < kRounds; ++round) {
                    void* out = nullptr;
                    if (system->QueryInterface(IID_IqorScopeFactory, &out) != S_OK || out == nullptr) {
                        ++wrong;
                        continue;
                    }
                    auto* factory = static_cast<IqorScopeFactory*>(out);
                    const auto a = static_cast<ULONG_PTR>(t);
                    const auto b = static_cast<ULONG_PTR>(round % 16);
                    if (factory->ScopeFactoryOperation1(a, b, 1, 2) != QorFixtureScopeOperation1(a, b, 1, 2)) ++wrong;
                    if (factory->ScopeFactoryOperation2(b, a) != QorFixtureScopeOperation2(b, a)) ++wrong;
                    factory->Release();
                }
            });
        }
        go = true;
        for (std::thread& thread : threads) thread.join();
    });
    EXPECT_EQ(0, wrong.load());
    EXPECT_EQ(1, QorFixtureCallCount());    // connected once
    EXPECT_EQ(1, QorFixtureLiveObjects());  // and held until the System Object goes (TearDown: 0)
}

}  // namespace
