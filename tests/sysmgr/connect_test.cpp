// Connecting the System Manager: the entry point, construction, identity, counting, GetMalloc.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "capture_stdout.h"
#include "counting_allocator.h"
#include "ole_text.h"
#include "qor/qor.h"
#include "refusing_source.h"
#include "vtable_slot.h"

using namespace qor;

namespace {

using qortest::CaptureStdout;

// The tests compare captured output as a whole, so the tabs and line ends here count as much as
// the words.
constexpr char kEntryLine[] = "\tDebug: Call to qorConnectSystemManager\n";
constexpr char kQILine[] = "\tDebug: Call to CqorSystemManager::IUnknown::QueryInterface\n";

// The argument is the count before the step: AddRefLine(1) ends in "(1 to 2)".
std::string AddRefLine(int from) {
    return "\tDebug: Call to CqorSystemManager::IUnknown::AddRef(" + std::to_string(from) + " to " + std::to_string(from + 1) + ")\n";
}
// Here too the argument is the count before the step, so ReleaseLine(1) is the line of the last
// release.
std::string ReleaseLine(int from) {
    return "\tDebug: Call to CqorSystemManager::IUnknown::Release(" + std::to_string(from) + " to " + std::to_string(from - 1) +
           ")\n";
}

// The caller owns the one reference that comes back. A failed connection is only recorded by
// EXPECT_EQ, and the result is then whatever the call left in out.
IqorSystemManager* Connect(IUnknown* source = nullptr, const OLECHAR* locale = nullptr) {
    void* out = nullptr;
    EXPECT_EQ(S_OK, qorConnectSystemManager(0, 0, source, 1000, locale, &IID_IqorSystemManager, &out));
    return static_cast<IqorSystemManager*>(out);
}

TEST(ConnectSystemManager, SucceedsWithOneReferenceAndTracesItsSteps) {
    void* out = nullptr;
    const std::string trace =
        CaptureStdout([&] { EXPECT_EQ(S_OK, qorConnectSystemManager(0, 0, nullptr, 1000, nullptr, &IID_IqorSystemManager, &out)); });
    // The object starts with a count of zero, and the query for the asked interface takes the
    // first reference. That is why a plain connection shows a QueryInterface line and "0 to 1".
    EXPECT_EQ(std::string(kEntryLine) + kQILine + AddRefLine(0), trace);
    auto* manager = static_cast<IqorSystemManager*>(out);
    ASSERT_NE(nullptr, manager);

    void* unknown = nullptr;
    EXPECT_EQ(std::string(kQILine) + AddRefLine(1), CaptureStdout([&] { EXPECT_EQ(S_OK, manager->QueryInterface(IID_IUnknown, &unknown)); }));
    // COM identity: asking for IUnknown must give one and the same address for an object, and here
    // it is also the address of the primary interface.
    EXPECT_EQ(out, unknown);
    EXPECT_EQ(ReleaseLine(2), CaptureStdout([&] { EXPECT_EQ(1u, manager->Release()); }));

    EXPECT_EQ(AddRefLine(1), CaptureStdout([&] { EXPECT_EQ(2u, manager->AddRef()); }));
    // This release runs outside a capture and brings the count from 2 to 1, which the next
    // expected line starts from.
    EXPECT_EQ(1u, manager->Release());
    EXPECT_EQ(ReleaseLine(1), CaptureStdout([&] { EXPECT_EQ(0u, manager->Release()); }));
}

// One refused call: what is passed, the code it must give and the complete trace. The trace also
// shows how far the call got before it stopped.
struct BadCall {
    const char* name;
    int32_t encoding;
    const GUID* iid;
    bool nullOut;
    HRESULT expected;
    std::string trace;
};

TEST(ConnectSystemManager, RefusesBadInputAndLeavesNothingBehind) {
    // The rows fix the order of the checks. A null out pointer together with encoding 999 leaves
    // no warning, so the pointer is looked at before the encoding. Only the unsupported interface
    // gets as far as the QueryInterface line. The warnings end without a line end.
    const BadCall calls[] = {
        {"encoding 999", 999, &IID_IqorSystemManager, false, E_INVALIDARG,
         std::string(kEntryLine) + "\tWARNING: encoding set to 999"},
        {"encoding 1001", 1001, &IID_IqorSystemManager, false, E_INVALIDARG,
         std::string(kEntryLine) + "\tWARNING: encoding set to 1001"},
        {"encoding -1", -1, &IID_IqorSystemManager, false, E_INVALIDARG, std::string(kEntryLine) + "\tWARNING: encoding set to -1"},
        {"null out", 1000, &IID_IqorSystemManager, true, E_INVALIDARG, kEntryLine},
        {"null out and bad encoding", 999, &IID_IqorSystemManager, true, E_INVALIDARG, kEntryLine},
        {"unsupported interface", 1000, &IID_IqorSystem, false, E_NOINTERFACE, std::string(kEntryLine) + kQILine},
        {"null interface identifier", 1000, nullptr, false, E_INVALIDARG, kEntryLine},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.name);
        // A fresh allocator for each row, so that a block or reference left by one call cannot
        // hide in the next row's counts.
        qortest::CountingAllocator allocator;
        void* out = &allocator;  // must come back null
        HRESULT hr = S_OK;
        const std::string trace = CaptureStdout(
            [&] { hr = qorConnectSystemManager(7, 0, &allocator, c.encoding, nullptr, c.iid, c.nullOut ? nullptr : &out); });
        EXPECT_EQ(c.expected, hr);
        EXPECT_EQ(c.trace, trace);
        // With a null out pointer the call has no way to reach the local variable, which still
        // holds its marker.
        if (!c.nullOut) {
            EXPECT_EQ(nullptr, out);
        }
        EXPECT_EQ(0, allocator.LiveBlocks());
        // The one reference is the allocator's own from its construction; 2 would mean that the
        // refused call still holds it.
        EXPECT_EQ(1, allocator.References());
    }
}

TEST(ConnectSystemManager, AllocatorSourceThatRefusesIMallocGivesItsCode) {
    // The last code is outside the range of a signed 32-bit literal, hence the cast. Three
    // different codes show that the source's answer is passed on and not replaced by a fixed one.
    for (HRESULT code : {E_NOINTERFACE, E_FAIL, static_cast<HRESULT>(0x80040209)}) {
        qortest::RefusingSource source(code);
        void* out = &source;
        EXPECT_EQ(code, qorConnectSystemManager(0, 0, &source, 1000, nullptr, &IID_IqorSystemManager, &out));
        EXPECT_EQ(nullptr, out);
        EXPECT_EQ(1, source.References());
    }
}

// A source that answers IMalloc with a success code of its choice, handing out the allocator or
// nothing at all. It misbehaves on purpose, for every identifier alike, and keeps no count: no
// table or count of the kit's would answer so.
class AnsweringSource final : public IUnknown {
public:
    // The allocator is borrowed: the source takes no reference for itself, so the allocator must
    // outlive it.
    AnsweringSource(HRESULT code, IMalloc* given) : code_(code), given_(given) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = given_;
        // The reference belongs to whoever asked, as QueryInterface requires, and the receiver has
        // to release it.
        if (given_ != nullptr) given_->AddRef();
        return code_;
    }
    // Constant answers suit an object that lives on the test's stack and is never deleted by its
    // count.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

private:
    HRESULT code_;
    IMalloc* given_;
};

// Success is any code that is not negative, but it counts only together with a pointer. So S_FALSE
// with an allocator connects and gives S_OK, while S_OK with null gives E_INVALIDARG.
TEST(ConnectSystemManager, AllocatorSourceSucceedingWithOtherThanS_OKIsASuccess) {
    const struct {
        const char* what;
        HRESULT code;
        bool givesAllocator;
        HRESULT expected;
    } cases[] = {
        {"S_FALSE with an allocator", S_FALSE, true, S_OK},
        {"another success code with an allocator", 0x00040216, true, S_OK},
        {"S_FALSE without an allocator", S_FALSE, false, E_INVALIDARG},
        {"S_OK without an allocator", S_OK, false, E_INVALIDARG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qortest::CountingAllocator allocator;
        AnsweringSource source(c.code, c.givesAllocator ? &allocator : nullptr);
        void* out = &source;
        // The locale makes a successful connection allocate from the given allocator, so the block
        // count at the end of the loop has something to check.
        EXPECT_EQ(c.expected, qorConnectSystemManager(0, 0, &source, 1000, OLESTR("de_DE"), &IID_IqorSystemManager, &out));
        if (c.expected == S_OK) {
            ASSERT_NE(nullptr, out);
            auto* manager = static_cast<IqorSystemManager*>(out);
            void* m = nullptr;
            ASSERT_EQ(S_OK, manager->GetMalloc(&IID_IMalloc, &m));
            EXPECT_EQ(static_cast<void*>(static_cast<IMalloc*>(&allocator)), m);  // the source's, not the task allocator
            static_cast<IMalloc*>(m)->Release();
            // One reference is the allocator's own and one is the System Manager's; the one
            // GetMalloc gave was released just before.
            EXPECT_EQ(2, allocator.References());
            manager->Release();
        } else {
            EXPECT_EQ(nullptr, out);
        }
        EXPECT_EQ(1, allocator.References());  // nothing given is kept or leaked
        EXPECT_EQ(0, allocator.LiveBlocks());
    }
}

// Each AddRef and Release line shows the counts of its own atomic step, so concurrent callers
// never print the same "from" value.
TEST(SystemManager, ConcurrentAddRefsEachTraceTheirOwnStep) {
    // The connection leaves the count at 1, so the first concurrent AddRef goes from 1 to 2.
    IqorSystemManager* manager = Connect();
    ASSERT_NE(nullptr, manager);
    constexpr int kThreads = 8;
    constexpr int kPerThread = 200;
    const std::string trace = CaptureStdout([&] {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([manager] {
                for (int i = 0; i < kPerThread; ++i) manager->AddRef();
            });
        }
        // All threads are joined inside the capture, so that no line is written after it has
        // ended.
        for (auto& thread : threads) thread.join();
    });
    // A set drops duplicates. If two threads printed the same step, fewer than 8 * 200 = 1600
    // lines would remain.
    std::set<std::string> lines;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);) lines.insert(line + "\n");
    ASSERT_EQ(static_cast<size_t>(kThreads * kPerThread), lines.size());
    // The size alone would also accept 1600 wrong lines, so each step from "1 to 2" up to "1600 to
    // 1601" is looked up by its text.
    for (int from = 1; from <= kThreads * kPerThread; ++from) EXPECT_EQ(1u, lines.count(AddRefLine(from))) << from;
    // These releases undo the threads' 1600 references. The one from Connect is left, and its
    // release must give 0.
    for (int i = 0; i < kThreads * kPerThread; ++i) manager->Release();
    EXPECT_EQ(0u, manager->Release());
}

TEST(ConnectSystemManager, LocaleCopyWithoutMemoryReleasesTheAllocator) {
    qortest::CountingAllocator allocator;
    // With a budget of 0 the first allocation already fails. From this allocator that is the
    // locale copy, the only block a connection with a locale takes from it.
    allocator.FailAfter(0);
    void* out = &allocator;
    EXPECT_EQ(E_OUTOFMEMORY, qorConnectSystemManager(0, 0, &allocator, 1000, OLESTR("de_DE"), &IID_IqorSystemManager, &out));
    EXPECT_EQ(nullptr, out);
    // The failure comes after the System Manager has asked for the allocator, so a count of 1
    // shows that the reference was given back on the way out.
    EXPECT_EQ(1, allocator.References());
    EXPECT_EQ(0, allocator.LiveBlocks());
}

TEST(ConnectSystemManager, ClientAllocatorIsHeldAndGivenBackOnTheLastRelease) {
    qortest::CountingAllocator allocator;
    std::basic_string<OLECHAR> locale = qortest::Ole("de_DE");
    IqorSystemManager* manager = Connect(&allocator, locale.c_str());
    ASSERT_NE(nullptr, manager);
    locale.assign(locale.size(), OLECHAR('X'));  // the System Manager keeps a copy of its own
    // The allocator's own reference and the one the System Manager holds for as long as it lives.
    EXPECT_EQ(2, allocator.References());
    EXPECT_EQ(1, allocator.LiveBlocks());  // the locale copy, from the client's allocator
    manager->Release();
    EXPECT_EQ(1, allocator.References());
    EXPECT_EQ(0, allocator.LiveBlocks());
    EXPECT_EQ(0, allocator.LiveBlocksAtLastRelease());  // the locale went back before the allocator
}

TEST(ConnectSystemManager, AskingForIqorOIIDGivesTheSecondaryInterface) {
    qortest::CountingAllocator allocator;
    void* out = nullptr;
    ASSERT_EQ(S_OK, qorConnectSystemManager(0, 0, &allocator, 1000, nullptr, &IID_IqorOIID, &out));
    auto* oiid = static_cast<IqorOIID*>(out);
    void* primary = nullptr;
    ASSERT_EQ(S_OK, oiid->QueryInterface(IID_IqorSystemManager, &primary));
    // The two interfaces have different addresses within one object. A void pointer from
    // QueryInterface must therefore be cast to the interface that was asked for and to no other.
    EXPECT_NE(primary, out);
    void* again = nullptr;
    ASSERT_EQ(S_OK, static_cast<IqorSystemManager*>(primary)->QueryInterface(IID_IqorOIID, &again));
    EXPECT_EQ(out, again);
    // Connecting and the two queries made three references. All interfaces share one count, so
    // releasing once here and once through oiid leaves 1, and the last release through oiid ends
    // the whole object.
    static_cast<IqorSystemManager*>(primary)->Release();
    oiid->Release();
    EXPECT_EQ(ReleaseLine(1), CaptureStdout([&] { EXPECT_EQ(0u, oiid->Release()); }));
    EXPECT_EQ(1, allocator.References());
    EXPECT_EQ(0, allocator.LiveBlocks());
}

TEST(SystemManager, QueryInterfaceWithNullOutIsNoInterface) {
    IqorSystemManager* manager = Connect();
    // A null out pointer gives E_NOINTERFACE here, unlike the entry point, which answers
    // E_INVALIDARG.
    EXPECT_EQ(kQILine, CaptureStdout([&] { EXPECT_EQ(E_NOINTERFACE, manager->QueryInterface(IID_IUnknown, nullptr)); }));
    // A non-null start value makes it visible that a refused query writes null.
    void* out = manager;
    EXPECT_EQ(E_NOINTERFACE, manager->QueryInterface(IID_IqorSystem, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(E_NOINTERFACE, manager->QueryInterface(IID_IMalloc, &out));
    // The single release reaches 0, so none of the refused queries took a reference.
    EXPECT_EQ(0u, manager->Release());
}

TEST(SystemManager, HandsOutItsRegistryAsAReferenceToItself) {
    IqorSystemManager* manager = Connect();
    void* out = nullptr;
    // The registry interface has no count of its own: the query shows the System Manager's AddRef
    // step.
    EXPECT_EQ(std::string(kQILine) + AddRefLine(1),
              CaptureStdout([&] { EXPECT_EQ(S_OK, manager->QueryInterface(IID_IqorServiceRegistry, &out)); }));
    auto* registry = static_cast<IqorServiceRegistry*>(out);
    ASSERT_NE(nullptr, registry);
    EXPECT_EQ(1u, manager->Release());  // the registry interface keeps the System Manager alive

    void* unknown = nullptr;
    // A query through the registry prints the registry's line first and then the lines of the
    // System Manager, which gives the real answer.
    EXPECT_EQ("\tDebug: Call to CqorServiceRegistry::IUnknown::QueryInterface\n" + std::string(kQILine) + AddRefLine(1),
              CaptureStdout([&] { EXPECT_EQ(S_OK, registry->QueryInterface(IID_IUnknown, &unknown)); }));
    // Both interfaces lead to the same IUnknown, so COM treats them as one object.
    EXPECT_EQ(static_cast<void*>(manager), unknown);
    EXPECT_EQ(1u, manager->Release());
    // The references so far were connect 1, registry 2, release 1, unknown 2, release 1. The
    // registry's release is thus the last one and destroys the System Manager.
    EXPECT_EQ("\tDebug: Call to CqorServiceRegistry::IUnknown::Release\n" + ReleaseLine(1),
              CaptureStdout([&] { EXPECT_EQ(0u, registry->Release()); }));
}

TEST(SystemManager, GetMallocHandsOutTheAllocatorAsAsked) {
    qortest::CountingAllocator allocator;
    IqorSystemManager* manager = Connect(&allocator);
    void* m = nullptr;
    EXPECT_EQ("\tDebug: Call to CqorSystemManager::IqorSystemManager::GetMalloc\n",
              CaptureStdout([&] { EXPECT_EQ(S_OK, manager->GetMalloc(&IID_IMalloc, &m)); }));
    EXPECT_EQ(static_cast<void*>(static_cast<IMalloc*>(&allocator)), m);
    // The allocator's own reference, the System Manager's and the one now in m, which the caller
    // must release.
    EXPECT_EQ(3, allocator.References());
    static_cast<IMalloc*>(m)->Release();

    // Any non-null address will do as a marker; the failed call must replace it with null.
    m = &m;
    EXPECT_EQ(E_NOINTERFACE, manager->GetMalloc(&IID_IqorSystem, &m));  // the allocator's own answer
    EXPECT_EQ(nullptr, m);
    manager->Release();
    EXPECT_EQ(1, allocator.References());
}

TEST(SystemManager, WithoutSourceTheTaskAllocatorServes) {
    IMalloc* task = nullptr;
    // CoGetMalloc accepts only 1 as its first argument. It gives the process-wide task allocator,
    // which is why addresses can be compared below.
    ASSERT_EQ(S_OK, CoGetMalloc(1, &task));
    IqorSystemManager* manager = Connect();
    void* m = nullptr;
    ASSERT_EQ(S_OK, manager->GetMalloc(&IID_IMalloc, &m));
    EXPECT_EQ(static_cast<void*>(task), m);
    static_cast<IMalloc*>(m)->Release();
    manager->Release();
    task->Release();
}

// A client built apart from the library reaches the methods through the tables by slot.
TEST(SystemManagerLayout, SlotsAreInTheirFixedOrder) {
    using QueryFn = HRESULT(STDMETHODCALLTYPE*)(void*, const GUID*, void**);
    using CountFn = ULONG(STDMETHODCALLTYPE*)(void*);
    using GetMallocFn = HRESULT(STDMETHODCALLTYPE*)(void*, const GUID*, void**);
    using DecodeFn = HRESULT(STDMETHODCALLTYPE*)(void*, const OLECHAR*, GUID*);

    // Calls by slot bypass the compiler's knowledge of the interface, so the object is passed as
    // the first argument by hand. Moving a method in the interface would break such clients while
    // code compiled against the header still worked.
    qortest::CountingAllocator allocator;
    IqorSystemManager* manager = Connect(&allocator);
    void* self = manager;

    EXPECT_EQ(AddRefLine(1), CaptureStdout([&] { EXPECT_EQ(2u, qortest::Slot<CountFn>(self, 1)(self)); }));
    EXPECT_EQ(ReleaseLine(2), CaptureStdout([&] { EXPECT_EQ(1u, qortest::Slot<CountFn>(self, 2)(self)); }));

    void* m = nullptr;
    EXPECT_EQ("\tDebug: Call to CqorSystemManager::IqorSystemManager::GetMalloc\n",
              CaptureStdout([&] { EXPECT_EQ(S_OK, qortest::Slot<GetMallocFn>(self, 5)(self, &IID_IMalloc, &m)); }));
    EXPECT_EQ(static_cast<void*>(static_cast<IMalloc*>(&allocator)), m);
    static_cast<IMalloc*>(m)->Release();

    void* oiid = nullptr;
    ASSERT_EQ(S_OK, qortest::Slot<QueryFn>(self, 0)(self, &IID_IqorOIID, &oiid));
    // The names stand in slot order behind the three IUnknown slots, so slot 4 belongs to
    // names[1], GetSystemId.
    const char* names[] = {"GetDocSpaceId", "GetSystemId", "GetGuid"};
    for (int slot = 3; slot <= 5; ++slot) {
        GUID id{};
        // The result is ignored: with a null text the call is expected only to print its line, and
        // that line tells which method sits in the slot.
        const std::string trace = CaptureStdout([&] { qortest::Slot<DecodeFn>(oiid, slot)(oiid, nullptr, &id); });
        EXPECT_EQ("Debug: Call to CqorSystemManager::IqorOIID::" + std::string(names[slot - 3]) + "\n", trace);
    }
    // This gives back the reference from the query through the IqorOIID table, leaving one for the
    // release through the primary table.
    qortest::Slot<CountFn>(oiid, 2)(oiid);
    EXPECT_EQ(ReleaseLine(1), CaptureStdout([&] { EXPECT_EQ(0u, qortest::Slot<CountFn>(self, 2)(self)); }));
    EXPECT_EQ(1, allocator.References());
}

}  // namespace
