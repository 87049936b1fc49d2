// The service registry object: its identity and count are its owner's.
#include <gtest/gtest.h>

#include "capture_stdout.h"
#include "counting_allocator.h"
#include "counting_owner.h"
#include "service_registry.h"

using namespace qor;

namespace {

using qortest::CountingOwner;

// Builds registry objects directly on the stack and checks what construction records, which inputs
// it copies and where reference counting goes. The registry has no count of its own: AddRef,
// Release and QueryInterface act on the owner, so the tests read the owner's count to see the
// effect of each call.
constexpr char kPath[] = "Software\\QOR\\Test Registry Object";

TEST(ServiceRegistryObject, RecordsItsConstructionStatus) {
    CountingOwner owner;
    qortest::CountingAllocator allocator;
    struct Case {
        IUnknown* owner;
        const char* path;
        IMalloc* allocator;
        HRESULT status;
    } cases[] = {
        {&owner, kPath, &allocator, S_OK},
        {nullptr, kPath, &allocator, E_INVALIDARG},
        {&owner, nullptr, &allocator, E_INVALIDARG},
        {&owner, kPath, nullptr, E_INVALIDARG},
    };
    for (const auto& c : cases) {
        // A constructor returns no code, so missing arguments show up in the stored status, and
        // the object can still be queried and destroyed.
        CqorServiceRegistry registry(c.owner, c.path, 1000, c.allocator);
        EXPECT_EQ(c.status, registry.GetConstructionStatus());
        // The encoding is recorded only when everything else was given.
        EXPECT_EQ(c.status == S_OK ? 1000 : 0, registry.Encoding());
    }
    EXPECT_EQ(1, owner.References());  // no reference taken on owner or allocator
    EXPECT_EQ(1, allocator.References());
}

TEST(ServiceRegistryObject, KeepsItsOwnCopyOfTheKeyPath) {
    CountingOwner owner;
    qortest::CountingAllocator allocator;
    char path[] = "Software\\QOR\\Copied";
    CqorServiceRegistry registry(&owner, path, 1000, &allocator);
    // Altering the caller's buffer would show through KeyPath if the registry had kept the
    // pointer. The allocator, by contrast, is kept as the same pointer.
    path[0] = 'X';
    EXPECT_STREQ("Software\\QOR\\Copied", registry.KeyPath());
    EXPECT_EQ(&allocator, registry.Allocator());
}

TEST(ServiceRegistryObject, IUnknownIsTheOwners) {
    CountingOwner owner;
    qortest::CountingAllocator allocator;
    CqorServiceRegistry registry(&owner, kPath, 1000, &allocator);

    IqorServiceRegistry* a = nullptr;
    IqorServiceRegistry* b = nullptr;
    const std::string trace = qortest::CaptureStdout([&] {
        a = registry.GetRegistryInterface();
        b = registry.GetRegistryInterface();
    });
    // Taking the interface adds a reference without the trace line that a direct AddRef prints.
    // Two calls raise the owner's count from 1 to 3.
    EXPECT_EQ("", trace);
    EXPECT_EQ(static_cast<IqorServiceRegistry*>(&registry), a);
    EXPECT_EQ(a, b);
    EXPECT_EQ(3, owner.References());

    void* unknown = nullptr;
    EXPECT_EQ("\tDebug: Call to CqorServiceRegistry::IUnknown::QueryInterface\n",
              qortest::CaptureStdout([&] { EXPECT_EQ(S_OK, a->QueryInterface(IID_IUnknown, &unknown)); }));
    // Asking for IUnknown yields the owner's pointer, not the registry's, so identity comparisons
    // treat the two as one object.
    EXPECT_EQ(static_cast<void*>(&owner), unknown);
    EXPECT_EQ(4, owner.References());

    EXPECT_EQ("\tDebug: Call to CqorServiceRegistry::IUnknown::AddRef\n",
              qortest::CaptureStdout([&] { EXPECT_EQ(5u, a->AddRef()); }));
    EXPECT_EQ("\tDebug: Call to CqorServiceRegistry::IUnknown::Release\n",
              qortest::CaptureStdout([&] { EXPECT_EQ(4u, a->Release()); }));
    a->Release();
    b->Release();
    // Gives back the reference behind `unknown`, which points at the owner itself. With `a` and
    // `b` released the count goes from 4 to 2, and this call brings it to 1.
    owner.Release();
    EXPECT_EQ(1, owner.References());
}

TEST(ServiceRegistryObject, ReservedMethodsAreNotSupported) {
    CountingOwner owner;
    qortest::CountingAllocator allocator;
    CqorServiceRegistry registry(&owner, kPath, 1000, &allocator);
    IqorServiceRegistry* r = registry.GetRegistryInterface();
    EXPECT_EQ(QORRC_NOT_SUPPORTED, r->Reserved1(0));
    EXPECT_EQ(QORRC_NOT_SUPPORTED, r->Reserved2(12345));
    r->Release();
}

}  // namespace
