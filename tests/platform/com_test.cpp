// The COM, OLE Automation and kernel services the system takes from the platform. The same
// tests run against the real services under Wine and against qor's POSIX layer.
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "ole_text.h"
#include "qor/qor.h"

// Exercises the allocator, GUID, string, locking, atomic counter and version calls through their
// public interface only, so the same expectations hold on either platform. The cases share no
// state, and each one frees what it takes. Where a call must write or clear an output, or keep a
// total right under contention, the case starts from known values and compares the exact result.
TEST(TaskAllocator, ContextOneGivesTheOneAllocatorOfTheProcess) {
    IMalloc* a = nullptr;
    IMalloc* b = nullptr;
    ASSERT_EQ(S_OK, CoGetMalloc(1, &a));
    ASSERT_EQ(S_OK, CoGetMalloc(1, &b));
    EXPECT_EQ(a, b);
    void* block = a->Alloc(40);
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(40u, a->GetSize(block));
    std::memset(block, 0xAB, 40);
    block = a->Realloc(block, 400);
    ASSERT_NE(nullptr, block);
    // Byte 39 is the last of the 40 filled above, so 0xAB here shows that Realloc kept the old
    // contents even if the block moved.
    EXPECT_EQ(0xAB, static_cast<unsigned char*>(block)[39]);
    b->Free(block);  // a block of the task allocator may be freed through any reference to it
    b->Release();
    a->Release();
}

TEST(TaskAllocator, AnswersIUnknownAndIMallocOnly) {
    IMalloc* m = nullptr;
    ASSERT_EQ(S_OK, CoGetMalloc(1, &m));
    void* p = nullptr;
    EXPECT_EQ(S_OK, m->QueryInterface(IID_IUnknown, &p));
    EXPECT_NE(nullptr, p);
    // A successful QueryInterface adds a reference, which has to be given back before p is
    // overwritten by the next query.
    static_cast<IUnknown*>(p)->Release();
    EXPECT_EQ(S_OK, m->QueryInterface(IID_IMalloc, &p));
    EXPECT_EQ(static_cast<void*>(m), p);
    static_cast<IUnknown*>(p)->Release();
    EXPECT_EQ(E_NOINTERFACE, m->QueryInterface(IID_IqorSystem, &p));
    m->Release();
}

TEST(TaskAllocator, OtherContextsAreRefused) {
    for (DWORD context : {0u, 2u, 3u, 0xFFFFFFFFu}) {
        // Starts as a non-null address that is never followed, so the null found afterwards must
        // have been written by the refused call.
        IMalloc* m = reinterpret_cast<IMalloc*>(&context);
        EXPECT_EQ(E_INVALIDARG, CoGetMalloc(context, &m)) << context;
        EXPECT_EQ(nullptr, m) << context;
    }
}

TEST(CreateGuid, GivesDistinctRandomVersion4Identifiers) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        GUID id{};
        ASSERT_EQ(S_OK, CoCreateGuid(&id));
        // The top four bits of Data3 hold the version and the top two of Data4[0] the variant:
        // 0x4A7C masks to 0x4000, and 0x80 to 0xBF all mask to 0x80.
        EXPECT_EQ(0x4000, id.Data3 & 0xF000) << qortest::GuidText(id);
        EXPECT_EQ(0x80, id.Data4[0] & 0xC0) << qortest::GuidText(id);
        seen.insert(qortest::GuidText(id));
    }
    EXPECT_EQ(200u, seen.size());
}

TEST(AutomationString, LayoutIsLengthWordTextAndTerminator) {
    BSTR s = SysAllocString(OLESTR("abc"));
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(6u, SysStringByteLen(s));
    EXPECT_EQ(3u, SysStringLen(s));
    uint32_t word;
    // The length word lies in the four bytes before the text and counts bytes without the
    // terminator: three characters of two bytes give 6.
    std::memcpy(&word, reinterpret_cast<unsigned char*>(s) - 4, 4);
    EXPECT_EQ(6u, word);
    EXPECT_EQ(OLECHAR('c'), s[2]);
    EXPECT_EQ(OLECHAR(0), s[3]);
    SysFreeString(s);

    EXPECT_EQ(nullptr, SysAllocString(nullptr));
    EXPECT_EQ(0u, SysStringLen(nullptr));
    EXPECT_EQ(0u, SysStringByteLen(nullptr));
    SysFreeString(nullptr);
}

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EnterCriticalSection(&cs);  // the owner may enter again
    // Each entry needs its own leave; one too few would keep the section owned here and block the
    // threads below forever.
    LeaveCriticalSection(&cs);
    LeaveCriticalSection(&cs);

    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                EnterCriticalSection(&cs);
                // A plain long, so only the section keeps increments from being lost: 4 threads of
                // 10000 rounds give 40000.
                ++counter;
                LeaveCriticalSection(&cs);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(40000, counter);
    DeleteCriticalSection(&cs);
}

TEST(Interlocked, CountsFromManyThreads) {
    volatile LONG value = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                // Two up and one down add one per round.
                InterlockedIncrement(&value);
                InterlockedIncrement(&value);
                InterlockedDecrement(&value);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(40000, value);
    // The return value is the new count, not the one before the call.
    EXPECT_EQ(40001, InterlockedIncrement(&value));
    EXPECT_EQ(40000, InterlockedDecrement(&value));
}

TEST(Version, ReportsTheNtFamily) {
    // The high bit set would mean a platform without UTF-16 registry and loader functions.
    EXPECT_EQ(0u, GetVersion() & 0x80000000u);
    EXPECT_GE(GetVersion() & 0xFFu, 5u);
}
