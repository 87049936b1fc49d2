// A registry object over a key path of the running test's own, cleaned before and after.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "counting_allocator.h"
#include "counting_owner.h"
#include "platform_version.h"
#include "reg_key.h"
#include "registry_fixture.h"
#include "service_registry.h"

namespace qortest {

using namespace qor;

// No registry handle open, neither in the store's owners nor, where it can tell, the platform.
inline void ExpectNoOpenKeys() {
    EXPECT_EQ(0, qor::RegKey::LiveCount());
    const long platform = PlatformOpenRegistryHandles();
    if (platform >= 0) {
        EXPECT_EQ(0, platform);
    }
}

class StoreTest : public testing::Test {
protected:
    StoreTest() : path_(TestKeyPath()), registry_(&owner_, path_.c_str(), 1000, &allocator_) {}

    void SetUp() override {
        DeleteKeyTree(path_);
        ASSERT_EQ(S_OK, registry_.GetConstructionStatus());
    }
    void TearDown() override {
        qor::ValueReadVersion().ResetForTesting();
        qor::ValueWriteVersion().ResetForTesting();
        ExpectNoOpenKeys();
        DeleteKeyTree(path_);
        EXPECT_EQ(0, allocator_.LiveBlocks());
        EXPECT_EQ(1, owner_.References());
    }

    std::string Entry(const std::string& name) const { return path_ + "\\" + name; }
    // A narrow-text platform for the value functions, until the test ends.
    static void UseNarrowPlatform() {
        qor::ValueReadVersion().SetForTesting(0x80000000u | 0x0A04);
        qor::ValueWriteVersion().SetForTesting(0x80000000u | 0x0A04);
    }

    std::string path_;
    CountingOwner owner_;
    CountingAllocator allocator_;
    CqorServiceRegistry registry_;
};

inline Text Repeat(OLECHAR c, size_t n) { return Text(n, c); }

}  // namespace qortest
