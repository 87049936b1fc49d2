// The object kit's holders: the interface holder against a counting object (every reference it
// takes goes back, none twice), the qor string owners against a counting allocator, and the
// owners of registry keys and libraries against the platform.
#include <gtest/gtest.h>

#include <utility>

#include "counting_allocator.h"
#include "kit_objects.h"
#include "module_fixtures.h"
#include "registry_fixture.h"

namespace {

using qor::ComPtr;
using qortest::kit::Counters;
using qortest::kit::Scribbler;
using qortest::kit::TwoFaced;

// A fresh object held by the test alone (count 1), and what it records.
struct Held {
    Counters counters;
    TwoFaced* object = new TwoFaced(counters);
    Held() { object->AddRef(); }
    int32_t Count() const { return object->Count(); }
    // Gives back the test's reference; true when that was the last one.
    bool Release() {
        object->Release();
        return counters.destroyed == 1;
    }
};

TEST(KitHolder, CopiesShareAndMovesHandOver) {
    Held held;
    {
        ComPtr<TwoFaced> first(held.object);  // shares: a reference of its own
        EXPECT_EQ(2, held.Count());
        ComPtr<TwoFaced> copy(first);
        EXPECT_EQ(3, held.Count());
        ComPtr<TwoFaced> moved(std::move(copy));
        EXPECT_EQ(3, held.Count());
        EXPECT_FALSE(copy);
        EXPECT_EQ(held.object, moved.Get());

        ComPtr<TwoFaced> assigned;
        assigned = first;
        EXPECT_EQ(4, held.Count());
        ComPtr<TwoFaced>& same = assigned;
        assigned = same;  // onto itself: nothing changes
        EXPECT_EQ(4, held.Count());
        assigned = std::move(same);
        EXPECT_EQ(4, held.Count());
        EXPECT_EQ(held.object, assigned.Get());
        assigned = std::move(moved);  // gives back what it held, takes moved's
        EXPECT_EQ(3, held.Count());
        EXPECT_FALSE(moved);

        // To a holder of a base interface, by copy and by move.
        ComPtr<IEnumOfObject> base(first);
        EXPECT_EQ(4, held.Count());
        ComPtr<IUnknown> unknown(std::move(base));
        EXPECT_EQ(4, held.Count());
        EXPECT_EQ(static_cast<IUnknown*>(static_cast<IEnumOfObject*>(held.object)), unknown.Get());
        unknown = nullptr;
        EXPECT_EQ(3, held.Count());
    }
    EXPECT_EQ(1, held.Count());
    EXPECT_TRUE(held.Release());
}

TEST(KitHolder, AttachAdoptsAndDetachHandsTheReferenceOut) {
    Held held;
    ComPtr<TwoFaced> holder;
    held.object->AddRef();
    holder.Attach(held.object);  // the reference just taken, no other
    EXPECT_EQ(2, held.Count());
    TwoFaced* detached = holder.Detach();
    EXPECT_FALSE(holder);
    EXPECT_EQ(2, held.Count());
    {
        ComPtr<TwoFaced> adopted = ComPtr<TwoFaced>::Adopt(detached);
        EXPECT_EQ(2, held.Count());
    }
    EXPECT_EQ(1, held.Count());

    // Attaching in place of something held gives that back first.
    Held other;
    other.object->AddRef();
    holder.Attach(other.object);
    held.object->AddRef();
    holder.Attach(held.object);
    EXPECT_EQ(1, other.Count());
    EXPECT_EQ(2, held.Count());
    holder.Reset();
    EXPECT_EQ(1, held.Count());
    EXPECT_TRUE(other.Release());
    EXPECT_TRUE(held.Release());
}

// The out pointer of a call that hands out a reference: what was held goes back first, and the
// reference handed out is the holder's to give back.
TEST(KitHolder, OutPointersTakeWhatACallHandsOut) {
    Held first, second;
    ComPtr<IUnknown> holder;
    ASSERT_EQ(S_OK, first.object->QueryInterface(IID_IUnknown, holder.PutVoid()));
    EXPECT_EQ(2, first.Count());
    ASSERT_EQ(S_OK, static_cast<IEnumOfObject*>(second.object)->QueryInterface(IID_IUnknown, holder.PutVoid()));
    EXPECT_EQ(1, first.Count());
    EXPECT_EQ(2, second.Count());
    IUnknown** slot = holder.Put();
    EXPECT_EQ(nullptr, *slot);
    EXPECT_EQ(1, second.Count());

    // CopyTo hands a reference of its own and keeps the holder's.
    ComPtr<TwoFaced> shared(first.object);
    TwoFaced* copied = nullptr;
    ASSERT_EQ(S_OK, shared.CopyTo(&copied));
    EXPECT_EQ(first.object, copied);
    EXPECT_EQ(3, first.Count());
    copied->Release();
    EXPECT_EQ(E_INVALIDARG, shared.CopyTo(nullptr));
    EXPECT_EQ(2, first.Count());
    shared.Reset();
    EXPECT_TRUE(first.Release());
    EXPECT_TRUE(second.Release());
}

TEST(KitHolder, AsQueriesByTypeOrIdentifier) {
    Held held;
    ComPtr<IEnumOfObject> primary(held.object);
    {
        ComPtr<IqorScopeFactory> factory = primary.As<IqorScopeFactory>();
        ASSERT_TRUE(factory);
        EXPECT_EQ(static_cast<IqorScopeFactory*>(held.object), factory.Get());
        ComPtr<IUnknown> unknown;
        EXPECT_EQ(S_OK, factory.As(IID_IUnknown, unknown));
        EXPECT_EQ(static_cast<IUnknown*>(primary.Get()), unknown.Get());
        EXPECT_EQ(4, held.Count());

        // A refusal leaves the holder empty, and gives back what it held before.
        EXPECT_EQ(E_NOINTERFACE, primary.As(IID_IqorSystem, unknown));
        EXPECT_FALSE(unknown);
        EXPECT_FALSE(primary.As<IqorSystem>());
        EXPECT_EQ(3, held.Count());
    }
    ComPtr<IqorSystem> none;
    EXPECT_EQ(E_POINTER, ComPtr<IUnknown>().As(none));
    primary.Reset();
    EXPECT_TRUE(held.Release());
}

// What a refusing object wrote into the out pointer is not a reference: the holder neither keeps
// nor releases it.
TEST(KitHolder, AsTakesNothingFromARefusal) {
    Scribbler scribbler;
    ComPtr<IUnknown> holder(&scribbler);
    ComPtr<IqorSystem> system;
    EXPECT_EQ(E_NOINTERFACE, holder.As(system));
    EXPECT_FALSE(system);
    EXPECT_EQ(2, scribbler.References());
    holder.Reset();
    EXPECT_EQ(1, scribbler.References());
}

// ---- qor string owners ------------------------------------------------------------------------------

std::basic_string<OLECHAR> TextOf(const OLECHAR* text) { return text != nullptr ? text : OLESTR(""); }

TEST(KitString, AnOwnerFreesWithItsAllocatorWhateverWayItsStringGoes) {
    qortest::CountingAllocator allocator;
    {
        qor::QorString owner(&allocator);
        EXPECT_FALSE(owner);
        ASSERT_EQ(S_OK, owner.Assign(OLESTR("hello world")));
        EXPECT_EQ(11u, owner.CharCount());
        EXPECT_EQ(OLESTR("hello world"), TextOf(owner.Get()));
        EXPECT_EQ(1, allocator.LiveBlocks());
        ASSERT_EQ(S_OK, owner.Assign(OLESTR("")));  // the first goes
        EXPECT_EQ(1, allocator.LiveBlocks());
        EXPECT_EQ(0u, owner.CharCount());

        // A call that hands out a string: the old one goes before it.
        ASSERT_EQ(S_OK, QOR_CREATE_STRING(&allocator, OLESTR("made by a call"), owner.Put()));
        EXPECT_EQ(1, allocator.LiveBlocks());

        qor::QorString moved(std::move(owner));
        EXPECT_FALSE(owner);
        EXPECT_EQ(OLESTR("made by a call"), TextOf(moved.Get()));
        qor::QorString target(&allocator);
        ASSERT_EQ(S_OK, target.Assign(OLESTR("overwritten")));
        EXPECT_EQ(2, allocator.LiveBlocks());
        target = std::move(moved);
        EXPECT_EQ(1, allocator.LiveBlocks());
        qor::QorString& same = target;
        target = std::move(same);
        EXPECT_EQ(OLESTR("made by a call"), TextOf(target.Get()));

        // Handed to a caller, who frees it with the same allocator.
        OLECHAR* handedOut = target.Detach();
        EXPECT_FALSE(target);
        EXPECT_EQ(1, allocator.LiveBlocks());
        QOR_FREE_STRING(&allocator, handedOut);
        EXPECT_EQ(0, allocator.LiveBlocks());
        ASSERT_EQ(S_OK, target.Assign(OLESTR("freed at the end")));
    }
    EXPECT_EQ(0, allocator.LiveBlocks());
    EXPECT_EQ(1, allocator.References());  // borrowed, never counted
}

TEST(KitString, AFailedAssignLeavesTheOwnerEmpty) {
    qortest::CountingAllocator allocator;
    qor::QorString owner(&allocator);
    ASSERT_EQ(S_OK, owner.Assign(OLESTR("kept until the next")));
    allocator.FailAfter(0);
    EXPECT_EQ(E_OUTOFMEMORY, owner.Assign(OLESTR("no memory for this")));
    EXPECT_FALSE(owner);
    EXPECT_EQ(0, allocator.LiveBlocks());
    allocator.FailAfter(-1);
    EXPECT_EQ(E_INVALIDARG, owner.Assign(nullptr));
    EXPECT_EQ(E_INVALIDARG, qor::QorString(nullptr).Assign(OLESTR("no allocator")));
    EXPECT_EQ(0, allocator.LiveBlocks());
}

TEST(KitString, AHeapOwnerKeepsItsStringUntilItGoes) {
    qor::HeapQorString owner;
    ASSERT_EQ(S_OK, owner.Assign(OLESTR("en_US")));
    EXPECT_EQ(5u, owner.CharCount());
    qor::HeapQorString moved(std::move(owner));
    EXPECT_FALSE(owner);
    EXPECT_EQ(OLESTR("en_US"), TextOf(moved.Get()));
    owner = std::move(moved);
    qor::HeapQorString& same = owner;
    owner = std::move(same);
    EXPECT_EQ(OLESTR("en_US"), TextOf(owner.Get()));
    OLECHAR* handedOut = owner.Detach();
    EXPECT_EQ(5u, QOR_GET_STRING_CHAR_COUNT(handedOut));
    QOR_FREE_HEAP_STRING(handedOut);
    EXPECT_EQ(E_INVALIDARG, owner.Assign(nullptr));
    EXPECT_FALSE(owner);
    ASSERT_EQ(S_OK, QOR_CREATE_HEAP_STRING(OLESTR("made by a call"), owner.Put()));
    EXPECT_EQ(14u, owner.CharCount());
}

// ---- platform handle owners -------------------------------------------------------------------

class KitRegistryKey : public ::testing::Test {
protected:
    void SetUp() override {
        qortest::DeleteKeyTree(path_);
        openBefore_ = qortest::PlatformOpenRegistryHandles();
    }
    void TearDown() override {
        // Where the platform counts handles, every owner closed its own.
        if (openBefore_ >= 0) {
            EXPECT_EQ(openBefore_, qortest::PlatformOpenRegistryHandles());
        }
        qortest::DeleteKeyTree(path_);
    }
    const std::string path_ = qortest::TestKeyPath();
    long openBefore_ = -1;
};

TEST_F(KitRegistryKey, CreateOpenAndMoveCloseEachKeyOnce) {
    {
        qor::RegistryKey key;
        DWORD disposition = 0;
        ASSERT_EQ(ERROR_SUCCESS, key.Create(HKEY_LOCAL_MACHINE, path_.c_str(), KEY_READ | KEY_WRITE, &disposition,
                                            "Application Global Data"));
        EXPECT_TRUE(key);
        EXPECT_EQ(static_cast<DWORD>(REG_CREATED_NEW_KEY), disposition);
        ASSERT_EQ(ERROR_SUCCESS, key.Create(HKEY_LOCAL_MACHINE, path_.c_str(), KEY_READ, &disposition));
        EXPECT_EQ(static_cast<DWORD>(REG_OPENED_EXISTING_KEY), disposition);

        qor::RegistryKey opened;
        ASSERT_EQ(ERROR_SUCCESS, opened.Open(HKEY_LOCAL_MACHINE, path_.c_str(), KEY_READ));
        qor::RegistryKey moved(std::move(opened));
        EXPECT_FALSE(opened);
        EXPECT_TRUE(moved);
        key = std::move(moved);  // key's own handle closes
        EXPECT_TRUE(key);

        const HKEY raw = key.Detach();
        EXPECT_FALSE(key);
        qor::RegistryKey adopted(raw);
        EXPECT_EQ(raw, adopted.Get());
    }
    EXPECT_TRUE(qortest::KeyExists(path_));

    qor::RegistryKey missing;
    const std::string nowhere = path_ + "\\missing";
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, missing.Open(HKEY_LOCAL_MACHINE, nowhere.c_str(), KEY_READ));
    EXPECT_FALSE(missing);
}

// The library stays loaded while an owner holds it, is unloaded when the last one goes, and
// names its exports as function pointers of the caller's type.
TEST(KitLibrary, LoadsFindsExportsAndUnloadsWhenItGoes) {
    const int loads = QorFixtureLoads("service_b");
    const int unloads = QorFixtureUnloads("service_b");
    {
        qor::Library library;
        ASSERT_TRUE(library.Load(qortest::FixturePath(QOR_FIXTURE_SERVICE_B_FILE).c_str()));
        EXPECT_EQ(loads + 1, QorFixtureLoads("service_b"));
        EXPECT_NE(nullptr, library.Symbol<QOR_GETSERVICEOBJECT>(QOR_GETSERVICEOBJECT_NAME));
        EXPECT_EQ(nullptr, library.Symbol<QOR_GETSERVICEOBJECT>("QOR_NoSuchExport"));

        qor::Library moved(std::move(library));
        EXPECT_FALSE(library);
        EXPECT_EQ(nullptr, library.Symbol<QOR_GETSERVICEOBJECT>(QOR_GETSERVICEOBJECT_NAME));
        EXPECT_EQ(unloads, QorFixtureUnloads("service_b"));
    }
    EXPECT_EQ(unloads + 1, QorFixtureUnloads("service_b"));

    qor::Library missing;
    EXPECT_FALSE(missing.Load("qor-no-such-library"));
    EXPECT_FALSE(missing);
}

}  // namespace
