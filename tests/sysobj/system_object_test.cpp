// The System Object's entry point, identity, reference counting and QueryInterface.
#include <gtest/gtest.h>

#include "capture_stdout.h"
#include "system_fixture.h"

namespace {

using namespace qortest;

// Drives the System Object through QOR_GetServiceObject and its own interfaces, and checks result
// codes, reference counts and debug output together. CaptureStdout wraps a single call so that its
// text can be compared, which makes the order of AddRef and Release part of what is tested. Some
// tests use the fixture's counting owner, whose References() shows whether the object still holds
// it. Others take a real System Manager from ConnectManager, because the object offers IqorOIID
// only when its owner can supply a decoder.
constexpr char kEntryLine[] = "\tDebug: Call to QOR_GetServiceObject\n";
// Printed before the arguments are judged: a query with a null out pointer still gives this line
// and nothing more.
constexpr char kQILine[] = "\tDebug: Call to CqorSystemObject::IUnknown::QueryInterface\n";

// Builds the line that a change of the count prints, old value first: for "AddRef", 1 and 2 it
// ends in AddRef(1 to 2).
std::string CountLine(const char* op, int from, int to) {
    return std::string("\tDebug: Call to CqorSystemObject::IUnknown::") + op + "(" + std::to_string(from) + " to " +
           std::to_string(to) + ")\n";
}

// The caller owns the one reference returned and must release it. A function that returns a value
// cannot use a fatal assertion, so a failure is only recorded here and callers must check the
// pointer for null.
IqorSystemManager* ConnectManager(IMalloc* allocator) {
    void* out = nullptr;
    EXPECT_EQ(S_OK, qorConnectSystemManager(0, 0, allocator, 1000, nullptr, &IID_IqorSystemManager, &out));
    return static_cast<IqorSystemManager*>(out);
}

using Entry = SystemObjectTest;

// Each row spoils one argument and keeps the rest good, so a refusal can be put down to that
// argument alone.
TEST_F(Entry, RefusesBadArgumentsAndCreatesNothing) {
    const struct {
        const char* what;
        bool allocator, owner;
        int32_t encoding;
        const GUID* iid;
        HRESULT expected;
    } cases[] = {
        {"no allocator", false, true, 1000, &IID_IqorSystem, E_INVALIDARG},
        {"no owner", true, false, 1000, &IID_IqorSystem, E_INVALIDARG},
        {"encoding 999", true, true, 999, &IID_IqorSystem, E_INVALIDARG},
        {"encoding 1001", true, true, 1001, &IID_IqorSystem, E_INVALIDARG},
        {"an interface it does not have", true, true, 1000, &IID_IqorSystemManager, E_NOINTERFACE},
        {"no interface identifier", true, true, 1000, nullptr, E_INVALIDARG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts as its own address, which is not null, so the null expected afterwards must have
        // been written by the call.
        void* out = &out;
        HRESULT hr = S_OK;
        const std::string trace = CaptureStdout([&] {
            hr = QOR_GetServiceObject(0, nullptr, c.allocator ? &allocator : nullptr, c.owner ? &owner : nullptr, c.encoding,
                                      nullptr, nullptr, nullptr, c.iid, &out);
        });
        EXPECT_EQ(c.expected, hr);
        EXPECT_EQ(nullptr, out);
        // Position zero means the output begins with the entry line, even for a refused call; text
        // after it is not judged here.
        EXPECT_EQ(0u, trace.find(kEntryLine));
        EXPECT_EQ(1, owner.References());  // a refused interface destroys the object, which releases its owner
    }
    // With nowhere to put the result, the entry line must be the whole output: no reference was
    // counted and no interface was queried.
    EXPECT_EQ(kEntryLine, CaptureStdout([&] {
                  EXPECT_EQ(E_INVALIDARG, QOR_GetServiceObject(0, nullptr, &allocator, &owner, 1000, nullptr, nullptr, nullptr,
                                                               &IID_IqorSystem, nullptr));
              }));
}

// The owner is asked for IqorOIID only after the first QueryInterface: the entry cannot hand it
// out, but the object then offers it.
TEST_F(Entry, IqorOIIDIsOfferedOnlyAfterConstruction) {
    IqorSystemManager* manager = ConnectManager(&allocator);
    ASSERT_NE(nullptr, manager);
    void* out = &out;
    EXPECT_EQ(E_NOINTERFACE, QOR_GetServiceObject(0, nullptr, &allocator, manager, 1000, nullptr, nullptr, nullptr, &IID_IqorOIID, &out));
    EXPECT_EQ(nullptr, out);

    // Both rounds expect the manager's count to start at 1, so this also shows that the refused
    // request above left no reference on it.
    for (const GUID* iid : {&IID_IUnknown, &IID_IqorSystem}) {
        SCOPED_TRACE(GuidText(*iid));
        std::string trace = CaptureStdout([&] {
            EXPECT_EQ(S_OK, QOR_GetServiceObject(0, nullptr, &allocator, manager, 1000, nullptr, nullptr, nullptr, iid, &out));
        });
        // The owner is held first, the caller's reference comes next, the owner's decoder last.
        EXPECT_EQ(std::string(kEntryLine) + "\tDebug: Call to CqorSystemManager::IUnknown::AddRef(1 to 2)\n" + kQILine +
                      CountLine("AddRef", 0, 1) + "\tDebug: Call to CqorSystemManager::IUnknown::QueryInterface\n" +
                      "\tDebug: Call to CqorSystemManager::IUnknown::AddRef(2 to 3)\n",
                  trace);
        auto* system = static_cast<IUnknown*>(out);
        void* oiid = nullptr;
        EXPECT_EQ(S_OK, system->QueryInterface(IID_IqorOIID, &oiid));
        // Goes back before the next capture; a reference left here would upset the counts expected
        // from the final Release.
        static_cast<IUnknown*>(oiid)->Release();
        // The last Release gives back the decoder and then the owner.
        trace = CaptureStdout([&] { EXPECT_EQ(0u, system->Release()); });
        // The object's own count reaches zero first; then the manager falls from 3 to 1, and the
        // one left is the test's, released after the loop.
        EXPECT_EQ(CountLine("Release", 1, 0) + "\tDebug: Call to CqorSystemManager::IUnknown::Release(3 to 2)\n" +
                      "\tDebug: Call to CqorSystemManager::IUnknown::Release(2 to 1)\n",
                  trace);
    }
    manager->Release();
}

// Without locale, type or identifier the object is made all the same, and its identifier is zero.
TEST_F(Entry, SucceedsWithoutLocaleTypeOrIdentifier) {
    // The cast gives both elements one type; a bare nullptr beside a string literal would not
    // compile in this list.
    for (const char* profile : {static_cast<const char*>(nullptr), "some profile"}) {
        SCOPED_TRACE(profile != nullptr ? profile : "no profile");
        // A named string, since the entry takes a pointer to writable characters that must stay
        // valid during the call.
        OleString text = profile != nullptr ? Ole(profile) : OleString();
        void* out = nullptr;
        ASSERT_EQ(S_OK, QOR_GetServiceObject(3, profile != nullptr ? text.data() : nullptr, &allocator, &owner, 1000, nullptr,
                                             nullptr, nullptr, &IID_IqorSystem, &out));
        auto* system = static_cast<IqorSystem*>(out);
        void* props = nullptr;
        ASSERT_EQ(S_OK, system->QueryInterface(IID_IqorProperties, &props));
        GUID id;
        // Filled with a pattern other than zero, so a zero identifier afterwards was written by
        // the call and not just left over.
        std::memset(&id, 0xA5, sizeof id);
        EXPECT_EQ(S_OK, static_cast<IqorProperties*>(props)->GetPropValIdById(&qorProp_SystemId, &id));
        EXPECT_EQ(GuidText(GUID_NULL), GuidText(id));
        static_cast<IqorProperties*>(props)->Release();
        EXPECT_EQ(0u, system->Release());
    }
}

using Identity = SystemObjectTest;

TEST_F(Identity, QueryInterfaceAnswersInTheTablesOrder) {
    IqorSystem* system = Make();
    ASSERT_NE(nullptr, system);
    const struct {
        const GUID* iid;
        HRESULT expected;
    } cases[] = {
        {&IID_IUnknown, S_OK},
        {&IID_IqorSystem, S_OK},
        {&IID_IqorLegacy20, E_NOINTERFACE},
        {&IID_IqorLegacy3A, E_NOINTERFACE},
        {&IID_IqorProperties, S_OK},
        {&IID_IqorServiceRegistry, S_OK},
        {&IID_IqorOIID, E_NOINTERFACE},         // the counting owner has no decoder
        {&IID_IqorScopeFactory, E_NOINTERFACE},  // none registered
        {&IID_IqorSystemManager, E_NOINTERFACE},
        {&IID_IEnumOfObject, E_NOINTERFACE},
        {&IID_IMalloc, E_NOINTERFACE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(GuidText(*c.iid));
        void* out = &out;
        const std::string trace = CaptureStdout([&] { EXPECT_EQ(c.expected, system->QueryInterface(*c.iid, &out)); });
        EXPECT_EQ(0u, trace.find(kQILine));
        // A refusal must also clear the caller's pointer; there is then no reference to give back.
        if (c.expected != S_OK) {
            EXPECT_EQ(nullptr, out);
            continue;
        }
        ASSERT_NE(nullptr, out);
        static_cast<IUnknown*>(out)->Release();
    }
    // A null out pointer is refused even for IID_IUnknown, which the table shows is otherwise
    // granted, and no AddRef line may appear.
    EXPECT_EQ(kQILine, CaptureStdout([&] { EXPECT_EQ(E_INVALIDARG, system->QueryInterface(IID_IUnknown, nullptr)); }));
}

// IUnknown through every interface is the IqorSystem pointer; the registry's interface acts on
// the System Object too, and handing it out counts on the System Object itself.
TEST_F(Identity, EveryInterfaceSharesOneIdentityAndOneCount) {
    // The owner must be a real manager here, or the query for IID_IqorOIID below would be refused.
    IqorSystemManager* manager = ConnectManager(&allocator);
    ASSERT_NE(nullptr, manager);
    IqorSystem* system = Make(manager);
    ASSERT_NE(nullptr, system);
    // Without a registered scope factory the query for IID_IqorScopeFactory would answer
    // E_NOINTERFACE.
    Publish(system, QOR_SCOPEFACTORY_DEFAULT_ID, QOR_SERVICE_TYPE_SCOPEFACTORY, QOR_FIXTURE_SERVICE_FILE);

    std::string trace;
    void* registry = nullptr;
    trace = CaptureStdout([&] { EXPECT_EQ(S_OK, system->QueryInterface(IID_IqorServiceRegistry, &registry)); });
    EXPECT_EQ(std::string(kQILine) + CountLine("AddRef", 1, 2), trace);  // the System Object's own count
    const GUID* interfaces[] = {&IID_IqorSystem, &IID_IqorScopeFactory, &IID_IqorProperties, &IID_IqorOIID};
    for (const GUID* iid : interfaces) {
        SCOPED_TRACE(GuidText(*iid));
        auto* iface = Query<IUnknown>(system, *iid);
        ASSERT_NE(nullptr, iface);
        void* unknown = nullptr;
        // Under COM rules two interface pointers belong to the same object exactly when their
        // IUnknown pointers are equal, so addresses are compared and not behaviour.
        ASSERT_EQ(S_OK, iface->QueryInterface(IID_IUnknown, &unknown));
        EXPECT_EQ(static_cast<void*>(system), unknown);
        static_cast<IUnknown*>(unknown)->Release();
    }
    void* fromRegistry = nullptr;
    // The way back: the registry's interface must lead to the very same system pointer.
    ASSERT_EQ(S_OK, static_cast<IUnknown*>(registry)->QueryInterface(IID_IqorSystem, &fromRegistry));
    EXPECT_EQ(static_cast<void*>(system), fromRegistry);
    static_cast<IUnknown*>(fromRegistry)->Release();
    static_cast<IUnknown*>(registry)->Release();
    // Gives up the test's reference only; the system took its own on the manager when it was made.
    manager->Release();
}

TEST_F(Identity, AddRefAndReleaseTraceTheirCountsAndTheLastReleaseFreesTheOwner) {
    void* out = nullptr;
    ASSERT_EQ(S_OK, QOR_GetServiceObject(0, nullptr, &allocator, &owner, 1000, OLESTR("de_DE"), nullptr, &kExampleSystemId,
                                         &IID_IqorSystem, &out));
    auto* system = static_cast<IqorSystem*>(out);
    // One reference is the fixture's and one the object's. The object's own AddRef and Release
    // below must leave this number alone until its last reference goes.
    EXPECT_EQ(2, owner.References());
    EXPECT_EQ(CountLine("AddRef", 1, 2), CaptureStdout([&] { EXPECT_EQ(2u, system->AddRef()); }));
    EXPECT_EQ(CountLine("Release", 2, 1), CaptureStdout([&] { EXPECT_EQ(1u, system->Release()); }));
    EXPECT_EQ(2, owner.References());
    // The counting owner prints nothing when released, so the object's line must stand alone.
    EXPECT_EQ(CountLine("Release", 1, 0), CaptureStdout([&] { EXPECT_EQ(0u, system->Release()); }));
    EXPECT_EQ(1, owner.References());  // released exactly once
}

}  // namespace
