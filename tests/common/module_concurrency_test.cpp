// Connections from several threads at once: a new service is bound once, in one slot of the
// library's table, and one enumerator shared by several threads hands out every object once.
// Run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <barrier>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "service_connect.h"
#include "service_enumerator.h"
#include "service_entries.h"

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
    for (uint32_t n = 1; n <= kServices; ++n) {
        ASSERT_EQ(S_OK, WriteServiceEntry(registry, ServiceEntry(100 + n, kType, QOR_FIXTURE_SERVICE_FILE)));
    }
    ServiceModuleTable modules;
    void* out = nullptr;
    ASSERT_EQ(S_OK, CqorEnumOfSvc::Create(&owner, &allocator, &registry, kType, IID_IUnknown, 0, nullptr, IID_IEnumOfObject, &out,
                                          modules));
    auto* e = static_cast<IEnumOfObject*>(out);

    std::mutex mutex;
    std::vector<IUnknown*> delivered;
    std::barrier start(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (;;) {
                IUnknown* array[2] = {};
                int32_t fetched = 0;
                const HRESULT hr = e->GetNext(1 + t % 2, array, &fetched);
                std::lock_guard lock(mutex);
                delivered.insert(delivered.end(), array, array + fetched);
                if (hr != S_OK) break;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    e->Release();

    const auto calls = FixtureCalls();
    std::set<std::string> services;
    for (IUnknown* object : delivered) {
        const QorFixtureCall* call = CallThatMade(calls, object);
        ASSERT_NE(nullptr, call);
        services.insert(GuidText(call->id));
    }
    EXPECT_EQ(kServices, delivered.size());
    EXPECT_EQ(kServices, services.size());
    EXPECT_EQ(static_cast<int>(kServices), modules.RecordCount());
    for (IUnknown* object : delivered) object->Release();
    EXPECT_EQ(1, owner.References());
}

// Skip moves the same position GetNext reads, so it takes its turn too: the subkeys it passes
// over are delivered to nobody, and the rest to exactly one thread.
TEST_F(ModuleConcurrency, SkipTakesItsTurnWithGetNext) {
    constexpr uint32_t kServices = 12;
    constexpr int kSkips = 3;
    for (uint32_t n = 1; n <= kServices; ++n) {
        ASSERT_EQ(S_OK, WriteServiceEntry(registry, ServiceEntry(200 + n, kType, QOR_FIXTURE_SERVICE_FILE)));
    }
    ServiceModuleTable modules;
    void* out = nullptr;
    ASSERT_EQ(S_OK, CqorEnumOfSvc::Create(&owner, &allocator, &registry, kType, IID_IUnknown, 0, nullptr, IID_IEnumOfObject, &out,
                                          modules));
    auto* e = static_cast<CqorEnumOfSvc*>(static_cast<IEnumOfObject*>(out));

    std::mutex mutex;
    std::vector<IUnknown*> delivered;
    std::barrier start(3);
    auto fetch = [&] {
        start.arrive_and_wait();
        for (;;) {
            IUnknown* object = nullptr;
            int32_t fetched = 0;
            const HRESULT hr = e->GetNext(1, &object, &fetched);
            std::lock_guard lock(mutex);
            if (fetched == 1) delivered.push_back(object);
            if (hr != S_OK) break;
        }
    };
    std::thread first(fetch);
    std::thread second(fetch);
    std::thread skipper([&] {
        start.arrive_and_wait();
        for (int i = 0; i < kSkips; ++i) EXPECT_EQ(S_OK, e->Skip(1, nullptr));
    });
    first.join();
    second.join();
    skipper.join();
    e->Release();

    const auto calls = FixtureCalls();
    std::set<std::string> services;
    for (IUnknown* object : delivered) {
        const QorFixtureCall* call = CallThatMade(calls, object);
        ASSERT_NE(nullptr, call);
        services.insert(GuidText(call->id));
    }
    EXPECT_EQ(delivered.size(), services.size());
    // Skips that come after the end pass over nothing.
    EXPECT_GE(delivered.size(), kServices - kSkips);
    EXPECT_LE(delivered.size(), kServices);
    for (IUnknown* object : delivered) object->Release();
    EXPECT_EQ(1, owner.References());
}

}  // namespace
