// The object kit's QueryInterface table and reference count: identity and one count across an
// object's interfaces, rows tested in order, and counts changed from several threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "kit_objects.h"

namespace {

using qor::ComPtr;
using qortest::kit::Counters;
using qortest::kit::HeapTwoFaced;
using qortest::kit::TwoFaced;

void* const kSentinel = reinterpret_cast<void*>(static_cast<uintptr_t>(0x5A5A5A5A));

IUnknown* Unknown(IUnknown* face) {
    void* out = kSentinel;
    EXPECT_EQ(S_OK, face->QueryInterface(IID_IUnknown, &out));
    return static_cast<IUnknown*>(out);
}

// Every interface of the object answers IUnknown with the one same pointer, each interface with
// the same pointer whichever interface is asked, and all of them raise one count.
TEST(KitTable, AnObjectHasOneIdentityAndOneCountAcrossItsInterfaces) {
    Counters counters;
    auto* object = new TwoFaced(counters);
    IEnumOfObject* enumFace = object;
    IqorScopeFactory* factoryFace = object;
    ASSERT_NE(static_cast<void*>(enumFace), static_cast<void*>(factoryFace));
    enumFace->AddRef();  // the test's reference

    IUnknown* fromEnum = Unknown(enumFace);
    IUnknown* fromFactory = Unknown(factoryFace);
    EXPECT_EQ(static_cast<IUnknown*>(enumFace), fromEnum);
    EXPECT_EQ(fromEnum, fromFactory);

    void* out = nullptr;
    ASSERT_EQ(S_OK, factoryFace->QueryInterface(IID_IEnumOfObject, &out));
    EXPECT_EQ(static_cast<void*>(enumFace), out);
    static_cast<IUnknown*>(out)->Release();
    ASSERT_EQ(S_OK, enumFace->QueryInterface(IID_IqorScopeFactory, &out));
    EXPECT_EQ(static_cast<void*>(factoryFace), out);
    EXPECT_EQ(4, object->Count());  // the test's, two IUnknowns, one scope factory

    static_cast<IUnknown*>(out)->Release();
    fromFactory->Release();
    fromEnum->Release();
    EXPECT_EQ(0, counters.destroyed);
    enumFace->Release();
    EXPECT_EQ(1, counters.destroyed);
}

// An object whose IUnknown is the kit's answers its table through every interface with one
// identity, refuses what the table does not name with the out pointer null, counts once for all
// its interfaces and goes at its last Release, through whichever interface it comes.
TEST(KitHeapObject, AnswersItsTableWithOneIdentityAndGoesAtItsLastRelease) {
    Counters counters;
    auto* object = new HeapTwoFaced(counters);
    EXPECT_EQ(0, object->References());
    void* out = nullptr;
    IEnumOfObject* enumFace = object;
    ASSERT_EQ(S_OK, enumFace->QueryInterface(IID_IqorScopeFactory, &out));  // the first reference
    auto* factoryFace = static_cast<IqorScopeFactory*>(out);
    EXPECT_EQ(static_cast<IqorScopeFactory*>(object), factoryFace);
    EXPECT_EQ(1, object->References());

    EXPECT_EQ(static_cast<IUnknown*>(enumFace), Unknown(factoryFace));
    EXPECT_EQ(2, object->References());
    EXPECT_EQ(1u, enumFace->Release());

    out = kSentinel;
    EXPECT_EQ(E_NOINTERFACE, factoryFace->QueryInterface(IID_IqorSystem, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(E_INVALIDARG, factoryFace->QueryInterface(IID_IUnknown, nullptr));
    EXPECT_EQ(1, object->References());

    EXPECT_EQ(2u, factoryFace->AddRef());
    EXPECT_EQ(1u, enumFace->Release());
    EXPECT_EQ(0, counters.destroyed);
    EXPECT_EQ(0u, factoryFace->Release());
    EXPECT_EQ(1, counters.destroyed);
}

// The rows in their order: the first matching row decides, a row whose resolver answers null
// passes the identifier on to the next rows, a row without resolver refuses even when a later
// row would give the interface. Every failure leaves the out pointer null and the count as it was.
TEST(KitTable, RowsAreTestedInOrder) {
    struct Case {
        const char* what;
        bool factoryOffered;
        const IID* iid;
        HRESULT expected;
        enum { Nothing, EnumFace, FactoryFace, Fallback } gives;
    };
    const Case cases[] = {
        {"IUnknown: the primary interface", true, &IID_IUnknown, S_OK, Case::EnumFace},
        {"the primary interface", true, &IID_IEnumOfObject, S_OK, Case::EnumFace},
        {"an offered secondary interface", true, &IID_IqorScopeFactory, S_OK, Case::FactoryFace},
        {"a resolver answering null: the next row", false, &IID_IqorScopeFactory, S_OK, Case::Fallback},
        {"a refusing row before an offering one", true, &IID_IqorLegacy20, E_NOINTERFACE, Case::Nothing},
        {"a row that only answers null, last", true, &IID_IqorLegacy3A, E_NOINTERFACE, Case::Nothing},
        {"an identifier of no row", true, &IID_IqorSystem, E_NOINTERFACE, Case::Nothing},
        {"the identifier one past the refused one", true, &IID_IqorReserved21, E_NOINTERFACE, Case::Nothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Counters counters;
        ComPtr<TwoFaced> object(new TwoFaced(counters, c.factoryOffered));
        const int32_t before = object->Count();
        void* out = kSentinel;
        EXPECT_EQ(c.expected, static_cast<IqorScopeFactory*>(object.Get())->QueryInterface(*c.iid, &out));
        switch (c.gives) {
            case Case::Nothing:
                EXPECT_EQ(nullptr, out);
                EXPECT_EQ(before, object->Count());
                break;
            case Case::EnumFace:
                EXPECT_EQ(static_cast<void*>(static_cast<IEnumOfObject*>(object.Get())), out);
                break;
            case Case::FactoryFace:
                EXPECT_EQ(static_cast<void*>(static_cast<IqorScopeFactory*>(object.Get())), out);
                break;
            case Case::Fallback:
                EXPECT_EQ(static_cast<void*>(object->FallbackFace()), out);
                break;
        }
        if (out != nullptr && out != kSentinel) static_cast<IUnknown*>(out)->Release();
        EXPECT_EQ(before, object->Count());
        EXPECT_EQ(0, object->FallbackCount());
    }
}

TEST(KitTable, ANullOutPointerIsRefused) {
    Counters counters;
    ComPtr<TwoFaced> object(new TwoFaced(counters));
    EXPECT_EQ(E_INVALIDARG, static_cast<IEnumOfObject*>(object.Get())->QueryInterface(IID_IUnknown, nullptr));
    EXPECT_EQ(1, object->Count());
}

// Threads adding and then removing references at once: the hook of each step sees that step's
// own values, so every "before" from 0 up to the top is seen exactly once on the way up, every
// one from the top down to 1 once on the way down, each "after" one away from its "before", and
// exactly one Remove reaches 0.
TEST(KitCount, EachStepOfManyThreadsIsSeenOnce) {
    constexpr int kThreads = 8;
    constexpr int kSteps = 5000;
    constexpr int kTotal = kThreads * kSteps;
    qor::RefCount count;
    std::vector<std::vector<int32_t>> ups(kThreads), downs(kThreads);
    std::vector<int> zeros(kThreads, 0);

    auto run = [&](auto body) {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) threads.emplace_back(body, t);
        for (auto& thread : threads) thread.join();
    };
    run([&](int t) {
        for (int i = 0; i < kSteps; ++i) {
            const int32_t result = count.Add([&](int32_t before, int32_t after) {
                EXPECT_EQ(before + 1, after);
                ups[t].push_back(before);
            });
            EXPECT_EQ(ups[t].back() + 1, result);
        }
    });
    EXPECT_EQ(kTotal, count.Value());
    run([&](int t) {
        for (int i = 0; i < kSteps; ++i) {
            const int32_t result = count.Remove([&](int32_t before, int32_t after) {
                EXPECT_EQ(before - 1, after);
                downs[t].push_back(before);
            });
            EXPECT_EQ(downs[t].back() - 1, result);
            if (result == 0) ++zeros[t];
        }
    });
    EXPECT_EQ(0, count.Value());

    auto merged = [](const std::vector<std::vector<int32_t>>& perThread) {
        std::vector<int32_t> all;
        for (const auto& values : perThread) all.insert(all.end(), values.begin(), values.end());
        std::sort(all.begin(), all.end());
        return all;
    };
    const std::vector<int32_t> up = merged(ups), down = merged(downs);
    ASSERT_EQ(static_cast<size_t>(kTotal), up.size());
    ASSERT_EQ(static_cast<size_t>(kTotal), down.size());
    for (int32_t i = 0; i < kTotal; ++i) {
        ASSERT_EQ(i, up[static_cast<size_t>(i)]);
        ASSERT_EQ(i + 1, down[static_cast<size_t>(i)]);
    }
    int reachedZero = 0;
    for (int z : zeros) reachedZero += z;
    EXPECT_EQ(1, reachedZero);
}

// An object shared by threads through holders: copies and their ends race, and the object goes
// exactly once, after the last holder.
TEST(KitCount, AnObjectSharedByThreadsGoesOnceAfterTheLastHolder) {
    constexpr int kThreads = 8;
    constexpr int kCopies = 2000;
    Counters counters;
    ComPtr<TwoFaced> shared(new TwoFaced(counters));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([held = shared] {
            for (int i = 0; i < kCopies; ++i) {
                ComPtr<TwoFaced> copy = held;
                ComPtr<IUnknown> unknown = copy.As<IUnknown>();
                EXPECT_TRUE(unknown);
            }
        });
    }
    shared.Reset();
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(1, counters.destroyed);
}

}  // namespace
