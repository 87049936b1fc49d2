// Shared set-up of the System Object tests: System Objects made directly, with a module table of
// the test's own (so no case finds a module another case bound), over a fresh registry key.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "counting_allocator.h"
#include "counting_owner.h"
#include "module_fixtures.h"
#include "module_table.h"
#include "qor/qor.h"
#include "registry_tree.h"
#include "system_object.h"

namespace qortest {

using namespace qor;

// The example system's identifier.
inline constexpr GUID kExampleSystemId = {0x07A17521, 0xA626, 0x11D0, {0xB1, 0x1F, 0x00, 0x20, 0xAF, 0x27, 0xA8, 0x37}};

class SystemObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        EmptyRegistryKey(QOR_SYSTEM_OBJECT_REGISTRY_KEY);
        QorFixtureClearCalls();
    }
    void TearDown() override {
        for (IUnknown* held : held_) held->Release();
        held_.clear();
        EXPECT_EQ(0, QorFixtureLiveObjects());  // every service object made was given back
        EXPECT_EQ(1, owner.References());
        EXPECT_EQ(1, allocator.References());
        EXPECT_EQ(0, allocator.LiveBlocks());
        ClearRegistryKey(QOR_SYSTEM_OBJECT_REGISTRY_KEY);
    }

    // A System Object owned by from (the test's counting owner when null), released at the end
    // of the case; its document spaces and scope factory are bound in this case's table.
    IqorSystem* Make(IUnknown* from = nullptr, const OLECHAR* locale = nullptr, uint32_t context = 0,
                     const GUID* id = &kExampleSystemId) {
        void* out = nullptr;
        auto* system = new CqorSystemObject(context, &allocator, from != nullptr ? from : &owner, 1000, locale,
                                            &QOR_SERVICE_TYPE_SYSTEM, id, &IID_IqorSystem, &out, modules);
        EXPECT_EQ(S_OK, system->GetConstructionStatus());
        if (out == nullptr) {
            delete system;
            return nullptr;
        }
        held_.push_back(static_cast<IqorSystem*>(out));
        return static_cast<IqorSystem*>(out);
    }

    // The interface iid of a System Object, released at the end of the case.
    template <typename I>
    I* Query(IUnknown* object, const GUID& iid) {
        void* out = nullptr;
        EXPECT_EQ(S_OK, object->QueryInterface(iid, &out));
        if (out != nullptr) held_.push_back(static_cast<IUnknown*>(out));
        return static_cast<I*>(out);
    }

    // Publishes a service in the System Object's own registry, through its IqorServiceRegistry.
    GUID Publish(IqorSystem* system, const GUID& id, const GUID& type, const char* module, const char* profile = nullptr) {
        void* out = nullptr;
        EXPECT_EQ(S_OK, system->QueryInterface(IID_IqorServiceRegistry, &out));
        auto* registry = static_cast<IqorServiceRegistry*>(out);
        GUID key = GUID_NULL;
        if (registry == nullptr) return key;
        const OleString location = Ole(module);
        const OleString text = profile != nullptr ? Ole(profile) : OleString();
        EXPECT_EQ(S_OK, registry->PublishServiceEntry(&id, &type, profile != nullptr ? text.c_str() : nullptr,
                                                      &QOR_MODULE_TYPE_LIBRARY, location.c_str(), 1000, &key));
        registry->Release();
        return key;
    }

    CountingAllocator allocator;
    CountingOwner owner;
    ServiceModuleTable modules;

private:
    std::vector<IUnknown*> held_;
};

}  // namespace qortest
