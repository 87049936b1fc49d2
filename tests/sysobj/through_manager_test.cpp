// The example system as a client meets it: installed in the System Manager's registry, loaded by
// the binding (the real qorsample library), its document spaces and scope factory registered in
// its own registry and served by the example module qorservices.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "capture_stdout.h"
#include "counting_allocator.h"
#include "module_fixtures.h"
#include "qor/object.h"
#include "registry_tree.h"

namespace {

using namespace qortest;

constexpr GUID kExampleSystemId = {0x07A17521, 0xA626, 0x11D0, {0xB1, 0x1F, 0x00, 0x20, 0xAF, 0x27, 0xA8, 0x37}};
GUID DocSpaceId(uint32_t n) { return {0xD0C10000u + n, 0x5A5A, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x12}}; }

class ThroughTheManager : public ::testing::Test {
protected:
    void SetUp() override {
        EmptyRegistryKey(QOR_SYSTEM_MANAGER_REGISTRY_KEY);
        EmptyRegistryKey(QOR_SYSTEM_OBJECT_REGISTRY_KEY);
        void* out = nullptr;
        ASSERT_EQ(S_OK, qorConnectSystemManager(0, 0, &allocator, 1000, nullptr, &IID_IqorSystemManager, &out));
        manager = static_cast<IqorSystemManager*>(out);
        auto* registry = Registry(manager);
        ASSERT_NE(nullptr, registry);
        Publish(registry, kExampleSystemId, QOR_SERVICE_TYPE_SYSTEM, QOR_SAMPLE_FILE);
        registry->Release();
    }
    void TearDown() override {
        if (manager != nullptr) manager->Release();
        EXPECT_EQ(1, allocator.References());  // the System Manager is gone
        EXPECT_EQ(0, allocator.LiveBlocks());
        ClearRegistryKey(QOR_SYSTEM_MANAGER_REGISTRY_KEY);
        ClearRegistryKey(QOR_SYSTEM_OBJECT_REGISTRY_KEY);
    }

    static IqorServiceRegistry* Registry(IUnknown* object) {
        void* out = nullptr;
        EXPECT_EQ(S_OK, object->QueryInterface(IID_IqorServiceRegistry, &out));
        return static_cast<IqorServiceRegistry*>(out);
    }
    static void Publish(IqorServiceRegistry* registry, const GUID& id, const GUID& type, const char* module,
                        const char* profile = nullptr) {
        const OleString location = Ole(module);
        const OleString profileText = profile != nullptr ? Ole(profile) : OleString();
        GUID key;
        EXPECT_EQ(S_OK, registry->PublishServiceEntry(&id, &type, profile != nullptr ? profileText.c_str() : nullptr,
                                                      &QOR_MODULE_TYPE_LIBRARY, location.c_str(), 1000, &key));
    }
    // The first installed system, as the System Manager's enumeration delivers it.
    IqorSystem* FirstSystem() {
        void* out = nullptr;
        EXPECT_EQ(S_OK, manager->EnumerateSystems(&IID_IEnumOfObject, &out));
        auto* systems = static_cast<IEnumOfObject*>(out);
        if (systems == nullptr) return nullptr;
        IUnknown* first = nullptr;
        EXPECT_EQ(S_OK, systems->GetNext(1, &first, nullptr));
        systems->Release();
        if (first == nullptr) return nullptr;
        void* system = nullptr;
        EXPECT_EQ(S_OK, first->QueryInterface(IID_IqorSystem, &system));
        first->Release();
        return static_cast<IqorSystem*>(system);
    }

    CountingAllocator allocator;
    IqorSystemManager* manager = nullptr;
};

std::string Narrow(const OLECHAR* text) {
    std::string out;
    for (; text != nullptr && *text != 0; ++text) out.push_back(static_cast<char>(*text));
    return out;
}

// The system keeps the System Manager alive and decodes OIIDs as it does.
TEST_F(ThroughTheManager, TheSystemOutlivesTheClientsManagerAndDecodesAsIt) {
    IqorSystem* system = FirstSystem();
    ASSERT_NE(nullptr, system);
    void* out = nullptr;
    ASSERT_EQ(S_OK, manager->QueryInterface(IID_IqorOIID, &out));
    auto* managerOIID = static_cast<IqorOIID*>(out);
    manager->Release();
    manager = nullptr;

    ASSERT_EQ(S_OK, system->QueryInterface(IID_IqorOIID, &out));
    auto* systemOIID = static_cast<IqorOIID*>(out);
    const OleString text = Ole("qor://host/dcba4567-8901-2345-6789-122232425623/abcd4567-8901-2345-6789-122232425690/"
                               "type=34;guid=01234567-8901-2345-6789-122232425625");
    GUID fromManager = GUID_NULL, fromSystem = GUID_NULL;
    EXPECT_EQ(S_OK, managerOIID->GetGuid(text.c_str(), &fromManager));
    EXPECT_EQ(S_OK, systemOIID->GetGuid(text.c_str(), &fromSystem));
    EXPECT_EQ("01234567-8901-2345-6789-122232425625", GuidText(fromSystem));
    EXPECT_EQ(GuidText(fromManager), GuidText(fromSystem));
    managerOIID->Release();
    systemOIID->Release();

    ASSERT_EQ(S_OK, system->QueryInterface(IID_IqorProperties, &out));
    auto* props = static_cast<IqorProperties*>(out);
    OLECHAR* prefix = nullptr;
    ASSERT_EQ(S_OK, props->GetPropValStringById(&qorProp_SystemOIIDPrefix, &prefix));
    EXPECT_EQ("qor:///07a17521-a626-11d0-b11f-0020af27a837", Narrow(prefix));
    QOR_FREE_STRING(&allocator, prefix);
    props->Release();

    EXPECT_EQ(2, allocator.References());  // the System Manager, held by the system, still holds it
    const std::string trace = CaptureStdout([&] { EXPECT_EQ(0u, system->Release()); });
    EXPECT_NE(std::string::npos, trace.find("\tDebug: Call to CqorSystemManager::IUnknown::Release(1 to 0)\n")) << trace;
}

// Document spaces and the scope factory come from the system's own registry, served by the
// example module.
TEST_F(ThroughTheManager, TheSystemsServicesComeFromItsOwnRegistry) {
    void* out = nullptr;
    ASSERT_EQ(S_OK, manager->ConnectSystem(&kExampleSystemId, nullptr, &IID_IqorSystem, &out));
    auto* system = static_cast<IqorSystem*>(out);
    auto* registry = Registry(system);
    ASSERT_NE(nullptr, registry);
    for (uint32_t n = 1; n <= 3; ++n) Publish(registry, DocSpaceId(n), QOR_SERVICE_TYPE_DOCSPACE, QOR_SERVICES_FILE);
    Publish(registry, QOR_SCOPEFACTORY_DEFAULT_ID, QOR_SERVICE_TYPE_SCOPEFACTORY, QOR_SERVICES_FILE);
    registry->Release();

    ASSERT_EQ(S_OK, system->EnumerateDocSpaces(&IID_IEnumOfObject, &out));
    auto* docSpaces = static_cast<IEnumOfObject*>(out);
    IUnknown* array[10];
    int32_t fetched = 0;
    EXPECT_EQ(QORRC_AT_ENUM_END, docSpaces->GetNext(10, array, &fetched));
    EXPECT_EQ(3, fetched);
    for (int32_t i = 0; i < fetched; ++i) array[i]->Release();
    docSpaces->Release();
    const GUID second = DocSpaceId(2);
    ASSERT_EQ(S_OK, system->ConnectDocSpace(&second, nullptr, &IID_IUnknown, &out));
    auto* docSpace = static_cast<IUnknown*>(out);

    ASSERT_EQ(S_OK, system->QueryInterface(IID_IqorScopeFactory, &out));
    auto* factory = static_cast<IqorScopeFactory*>(out);
    // The arguments are pointer-sized all the way to the module: a top bit or an all-ones value
    // arrives whole on either width, and the sum wraps at the width of a pointer.
    constexpr ULONG_PTR kTopBit = ULONG_PTR{1} << (8 * sizeof(ULONG_PTR) - 1);
    const struct {
        ULONG_PTR a1, a2, a3, sum;
    } sums[] = {{1, 20, 300, 321}, {kTopBit, 1, 0, kTopBit + 1}, {~ULONG_PTR{0}, 2, 0, 1}, {kTopBit, kTopBit, 7, 7}};
    for (const auto& c : sums) {
        ULONG_PTR sum = 0;
        EXPECT_EQ(S_OK, factory->ScopeFactoryOperation1(c.a1, c.a2, c.a3, reinterpret_cast<ULONG_PTR>(&sum)));
        EXPECT_EQ(c.sum, sum) << std::hex << c.a1 << " + " << c.a2 << " + " << c.a3;
    }
    EXPECT_EQ(E_INVALIDARG, factory->ScopeFactoryOperation1(1, 2, 3, 0));
    OLECHAR* described = nullptr;
    EXPECT_EQ(S_OK, factory->ScopeFactoryOperation2(static_cast<ULONG_PTR>(static_cast<uint32_t>(QORRC_AT_ENUM_END)),
                                                    reinterpret_cast<ULONG_PTR>(&described)));
    EXPECT_EQ(" The enumerator object is positioned at the end of the component objects.", Narrow(described));
    QOR_FREE_STRING(&allocator, described);
    factory->Release();

    // The document space holds the system, which holds the System Manager: the client's
    // references can go in any order.
    system->Release();
    manager->Release();
    manager = nullptr;
    EXPECT_EQ(2, allocator.References());
    docSpace->Release();
}

// The example's document spaces say what they are through IqorProperties: the display name their
// entry's profile gives (the module's own without one) and their identifier, connected by
// identifier or enumerated; every other property is refused, and they offer nothing else.
TEST_F(ThroughTheManager, TheExampleDocumentSpacesAnswerTheirNamesAndIdentifiers) {
    void* out = nullptr;
    ASSERT_EQ(S_OK, manager->ConnectSystem(&kExampleSystemId, nullptr, &IID_IqorSystem, &out));
    const auto system = qor::ComPtr<IqorSystem>::Adopt(static_cast<IqorSystem*>(out));
    const struct {
        const char* profile;  // null: none
        const char* name;
    } spaces[] = {{"Contracts", "Contracts"}, {nullptr, "Example document space"}, {"", "Example document space"}};
    {
        const auto registry = qor::ComPtr<IqorServiceRegistry>::Adopt(Registry(system.Get()));
        ASSERT_TRUE(registry);
        // Identifiers of this case's own: a module bound for an identifier keeps the entry it was
        // bound from for the life of the process.
        for (uint32_t n = 1; n <= 3; ++n) {
            Publish(registry.Get(), DocSpaceId(10 + n), QOR_SERVICE_TYPE_DOCSPACE, QOR_SERVICES_FILE, spaces[n - 1].profile);
        }
    }
    // What each one answers, by its properties.
    const auto nameAndId = [&](IUnknown* space) {
        const auto properties = qor::ComPtr<IUnknown>(space).As<IqorProperties>();
        EXPECT_TRUE(properties);
        if (!properties) return std::string();
        qor::QorString name(&allocator);
        EXPECT_EQ(S_OK, properties->GetPropValStringById(&qorProp_DisplayName, name.Put()));
        GUID id{};
        EXPECT_EQ(S_OK, properties->GetPropValIdById(&qorProp_SystemId, &id));
        return Narrow(name.Get()) + " " + GuidText(id);
    };

    std::multiset<std::string> connected;
    for (uint32_t n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        const GUID id = DocSpaceId(10 + n);
        qor::ComPtr<IqorProperties> properties;
        ASSERT_EQ(S_OK, system->ConnectDocSpace(&id, nullptr, &IID_IqorProperties, properties.PutVoid()));
        EXPECT_EQ(std::string(spaces[n - 1].name) + " " + GuidText(id), nameAndId(properties.Get()));
        connected.insert(nameAndId(properties.Get()));

        // The text is the system's allocator's, for the client to free with it; without memory
        // for it there is none.
        OLECHAR* text = nullptr;
        allocator.FailAfter(0);
        EXPECT_EQ(E_OUTOFMEMORY, properties->GetPropValStringById(&qorProp_DisplayName, &text));
        allocator.FailAfter(-1);
        EXPECT_EQ(nullptr, text);

        // Every other property and slot is refused, with nothing written; null pointers too.
        OLECHAR* untouchedText = reinterpret_cast<OLECHAR*>(&text);
        GUID untouchedId = kExampleSystemId;
        uint16_t flag = 7;
        int32_t number = 7;
        EXPECT_EQ(QORRC_INVALID_PROPERTY_ID, properties->GetPropValStringById(&qorProp_VersionText, &untouchedText));
        EXPECT_EQ(reinterpret_cast<OLECHAR*>(&text), untouchedText);
        EXPECT_EQ(QORRC_INVALID_PROPERTY_ID, properties->GetPropValIdById(&qorProp_DisplayName, &untouchedId));
        EXPECT_EQ(GuidText(kExampleSystemId), GuidText(untouchedId));
        EXPECT_EQ(QORRC_INVALID_PROPERTY_ID, properties->GetPropValBooleanById(&qorProp_UpdateFlag, &flag));
        EXPECT_EQ(QORRC_INVALID_PROPERTY_ID, properties->GetPropValInteger32ById(&qorProp_Integer37B5, &number));
        EXPECT_EQ(7, flag);
        EXPECT_EQ(7, number);
        EXPECT_EQ(E_INVALIDARG, properties->GetPropValStringById(nullptr, &text));
        EXPECT_EQ(E_INVALIDARG, properties->GetPropValStringById(&qorProp_DisplayName, nullptr));
        EXPECT_EQ(E_INVALIDARG, properties->GetPropValIdById(&qorProp_SystemId, nullptr));
        EXPECT_EQ(QORRC_NOT_SUPPORTED, properties->PropertiesOperation1(0, 0));
        EXPECT_EQ(QORRC_NOT_SUPPORTED, properties->PropertiesOperation12(0, 0));
        EXPECT_FALSE(properties.As<IqorSystem>());
        EXPECT_FALSE(properties.As<IqorScopeFactory>());
    }

    // Enumerated, they are the same three.
    ASSERT_EQ(S_OK, system->EnumerateDocSpaces(&IID_IEnumOfObject, &out));
    const auto docSpaces = qor::ComPtr<IEnumOfObject>::Adopt(static_cast<IEnumOfObject*>(out));
    IUnknown* array[4] = {};
    int32_t fetched = 0;
    EXPECT_EQ(QORRC_AT_ENUM_END, docSpaces->GetNext(4, array, &fetched));
    ASSERT_EQ(3, fetched);
    std::multiset<std::string> enumerated;
    for (IUnknown* space : array) {
        const auto held = qor::ComPtr<IUnknown>::Adopt(space);
        if (held) enumerated.insert(nameAndId(held.Get()));
    }
    EXPECT_EQ(connected, enumerated);
}

}  // namespace
