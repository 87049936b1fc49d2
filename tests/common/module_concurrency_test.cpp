// Connections from several threads at once: a new service is bound once, in one slot of the
// library's table, and one enumerator shared by several threads hands out every object once.
// Run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <barrier>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "counting_allocator.h"
#include "registry_tree.h"
#include "service_connect.h"
#include "service_entries.h"
#include "service_enumerator.h"

using namespace qor;

namespace {

using namespace qortest;

constexpr char kPath[] = "Software\\QOR\\Tests\\Module Concurrency";
const GUID kType = QOR_SERVICE_TYPE_DOCSPACE;
constexpr int kThreads = 8;

class ModuleConcurrency : public ::testing::Test {
protected:
    void SetUp() override {
        ClearRegistryKey(kPath);
        QorFixtureClearCalls();
    }
    void TearDown() override { ClearRegistryKey(kPath); }

    // An enumerator over services first + 1 to first + count, bound in modules.
    CqorEnumOfSvc* EnumeratorOver(uint32_t first, uint32_t count, ServiceModuleTable& modules) {
        for (uint32_t n = first + 1; n <= first + count; ++n) {
            EXPECT_EQ(S_OK, WriteServiceEntry(registry, ServiceEntry(n, kType, QOR_FIXTURE_SERVICE_FILE)));
        }
        void* out = nullptr;
        EXPECT_EQ(S_OK, CqorEnumOfSvc::Create(&owner, &allocator, &registry, kType, IID_IUnknown, 0, nullptr, IID_IEnumOfObject,
                                              &out, modules));
        return static_cast<CqorEnumOfSvc*>(static_cast<IEnumOfObject*>(out));
    }

    // GetNext(count) on e until the end, from this thread; what it got goes into delivered.
    void FetchAll(IEnumOfObject* e, int32_t count) {
        for (;;) {
            IUnknown* array[2] = {};
            int32_t fetched = 0;
            const HRESULT hr = e->GetNext(count, array, &fetched);
            std::lock_guard lock(mutex);
            delivered.insert(delivered.end(), array, array + fetched);
            if (hr != S_OK) return;
        }
    }

    // The services the delivered objects were made for; releases the objects.
    std::set<std::string> DeliveredServices() {
        const auto calls = FixtureCalls();
        std::set<std::string> services;
        for (IUnknown* object : delivered) {
            if (const QorFixtureCall* call = CallThatMade(calls, object)) services.insert(GuidText(call->id));
            object->Release();
        }
        return services;
    }

    std::mutex mutex;
    std::vector<IUnknown*> delivered;
    CountingOwner owner;
    CountingAllocator allocator;
    CqorServiceRegistry registry{&owner, kPath, 1000, &allocator};
};

TEST_F(ModuleConcurrency, ThreadsConnectingOneNewServiceBindItOnce) {
    ASSERT_EQ(S_OK, WriteServiceEntry(registry, ServiceEntry(1, kType, QOR_FIXTURE_SERVICE_FILE, "shared")));
    const GUID id = ServiceId(1);
    const int before = ServiceModules().RecordCount();

    std::barrier start(kThreads);
    std::vector<void*> objects(kThreads, nullptr);
    std::vector<HRESULT> results(kThreads, E_FAIL);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            results[t] = ConnectServiceById(&id, &kType, 1000, 0, &allocator, &owner, nullptr, &IID_IUnknown, &registry,
                                            &objects[t]);
        });
    }
    for (auto& thread : threads) thread.join();

    EXPECT_EQ(before + 1, ServiceModules().RecordCount());
    std::set<void*> distinct;
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(S_OK, results[t]) << "thread " << t;
        ASSERT_NE(nullptr, objects[t]);
        distinct.insert(objects[t]);
    }
    EXPECT_EQ(static_cast<size_t>(kThreads), distinct.size());
    EXPECT_EQ(static_cast<size_t>(kThreads), FixtureCalls().size());
    for (void* object : objects) static_cast<IUnknown*>(object)->Release();
    EXPECT_EQ(1, owner.References());
    EXPECT_EQ(0, allocator.LiveBlocks());
}

TEST_F(ModuleConcurrency, ThreadsSharingAnEnumeratorTakeTurnsAndGetEveryObjectOnce) {
    constexpr uint32_t kServices = 12;
    ServiceModuleTable modules;
    CqorEnumOfSvc* e = EnumeratorOver(100, kServices, modules);
    ASSERT_NE(nullptr, e);
    std::barrier start(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            FetchAll(e, 1 + t % 2);
        });
    }
    for (auto& thread : threads) thread.join();
    e->Release();

    EXPECT_EQ(kServices, delivered.size());
    EXPECT_EQ(kServices, DeliveredServices().size());
    EXPECT_EQ(static_cast<int>(kServices), modules.RecordCount());
    EXPECT_EQ(1, owner.References());
}

// Skip moves the same position GetNext reads, so it takes its turn too: the subkeys it passes
// over are delivered to nobody, and the rest to exactly one thread.
TEST_F(ModuleConcurrency, SkipTakesItsTurnWithGetNext) {
    constexpr uint32_t kServices = 12;
    constexpr size_t kSkips = 3;
    ServiceModuleTable modules;
    CqorEnumOfSvc* e = EnumeratorOver(200, kServices, modules);
    ASSERT_NE(nullptr, e);
    std::barrier start(3);
    std::thread first([&] {
        start.arrive_and_wait();
        FetchAll(e, 1);
    });
    std::thread second([&] {
        start.arrive_and_wait();
        FetchAll(e, 2);
    });
    std::thread skipper([&] {
        start.arrive_and_wait();
        for (size_t i = 0; i < kSkips; ++i) EXPECT_EQ(S_OK, e->Skip(1, nullptr));
    });
    first.join();
    second.join();
    skipper.join();
    e->Release();

    const size_t count = delivered.size();
    // Skips that come after the end pass over nothing.
    EXPECT_GE(count, kServices - kSkips);
    EXPECT_LE(count, kServices);
    EXPECT_EQ(count, DeliveredServices().size());
    EXPECT_EQ(1, owner.References());
}

}  // namespace
