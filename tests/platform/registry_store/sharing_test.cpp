// Sharing the store: processes and threads writing it at once, a scan that goes on among what
// another process changed, and a child forked from a busy writer.
#include "store_cases.h"

#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using namespace qortest::store;

constexpr char kConcurrent[] = "Software\\QOR Tests\\Store Concurrency";
constexpr int kWriters = 4;
constexpr int kKeysPerWriter = 40;

std::string WriterKey(int writer, int n) {
    return std::string(kConcurrent) + "\\w" + std::to_string(writer) + "-" + std::to_string(n);
}

// Creates keys and values one call at a time, each call a transaction of its own.
void WriteKeys(int writer) {
    for (int n = 0; n < kKeysPerWriter; ++n) {
        HKEY key = nullptr;
        const std::string path = WriterKey(writer, n);
        ASSERT_EQ(ERROR_SUCCESS,
                  RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr))
            << path;
        const DWORD number = static_cast<DWORD>(writer * 1000 + n);
        EXPECT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "N", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4));
        DWORD read = 0;
        DWORD size = sizeof read;
        EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "N", nullptr, nullptr, reinterpret_cast<BYTE*>(&read), &size));
        EXPECT_EQ(number, read);
        EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
    }
}

TEST(InChildProcess, Writer) {
    ONLY_IN_CHILD();
    WriteKeys(std::atoi(std::getenv("QOR_STORE_TEST_WRITER")));
}

// Checks what the writers left: every key, each with its own number.
void ExpectAllWritten() {
    HKEY parent = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, kConcurrent, 0, KEY_READ, &parent));
    DWORD count = 0;
    for (;; ++count) {
        char name[32];
        DWORD length = sizeof name;
        if (RegEnumKeyExA(parent, count, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    }
    EXPECT_EQ(static_cast<DWORD>(kWriters * kKeysPerWriter), count);
    RegCloseKey(parent);
    for (int writer = 0; writer < kWriters; ++writer) {
        for (int n = 0; n < kKeysPerWriter; ++n) {
            HKEY key = nullptr;
            ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, WriterKey(writer, n).c_str(), 0, KEY_READ, &key));
            DWORD read = 0;
            DWORD size = sizeof read;
            EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "N", nullptr, nullptr, reinterpret_cast<BYTE*>(&read), &size));
            EXPECT_EQ(static_cast<DWORD>(writer * 1000 + n), read);
            RegCloseKey(key);
        }
    }
}

TEST(InChildProcess, AllWritten) {
    ONLY_IN_CHILD();
    ExpectAllWritten();
}

constexpr char kScanned[] = "Software\\QOR Tests\\Store\\Scanned";

// A writer changing the scanned key between the steps of another process's scan: "+name"
// makes a subkey, "-name" deletes one.
TEST(InChildProcess, ChangeScanned) {
    ONLY_IN_CHILD();
    const std::string change = std::getenv("QOR_STORE_TEST_CHANGE");
    const std::string path = std::string(kScanned) + "\\" + change.substr(1);
    if (change[0] == '-') {
        ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyA(HKEY_LOCAL_MACHINE, path.c_str()));
        return;
    }
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
}

TEST(StoreSharing, ProcessesWriteOneStoreAtOnce) {
    ASSERT_EQ(ERROR_SUCCESS, DeleteRegistryTree(HKEY_LOCAL_MACHINE, kConcurrent));
    std::vector<std::thread> waiters;
    std::vector<int> results(kWriters, -1);
    for (int writer = 0; writer < kWriters; ++writer) {
        waiters.emplace_back([&results, writer] {
            results[writer] = RunInChild("Writer", {{"QOR_STORE_TEST_WRITER", std::to_string(writer)}});
        });
    }
    for (auto& waiter : waiters) waiter.join();
    for (int writer = 0; writer < kWriters; ++writer) EXPECT_EQ(0, results[writer]) << "writer " << writer;
    ExpectAllWritten();
    EXPECT_EQ(ERROR_SUCCESS, DeleteRegistryTree(HKEY_LOCAL_MACHINE, kConcurrent));
}

TEST_F(StoreFiles, ProcessesMakingOneNewStoreAtOnceAllWriteIntoIt) {
    // None of them finds the store; each makes it, or finds it made by another meanwhile.
    const fs::path store = folder_ / "new" / "registry.db";
    std::vector<std::thread> waiters;
    std::vector<int> results(kWriters, -1);
    for (int writer = 0; writer < kWriters; ++writer) {
        waiters.emplace_back([&results, &store, writer] {
            results[writer] = RunInChild("Writer", {{"QOR_REGISTRY", store.string()},
                                                    {"QOR_STORE_TEST_WRITER", std::to_string(writer)}});
        });
    }
    for (auto& waiter : waiters) waiter.join();
    for (int writer = 0; writer < kWriters; ++writer) EXPECT_EQ(0, results[writer]) << "writer " << writer;
    EXPECT_EQ(0, RunInChild("AllWritten", {{"QOR_REGISTRY", store.string()}}));
    EXPECT_EQ(0600u, Mode(store));
}

TEST(StoreSharing, ThreadsShareTheConnection) {
    ASSERT_EQ(ERROR_SUCCESS, DeleteRegistryTree(HKEY_LOCAL_MACHINE, kConcurrent));
    std::vector<std::thread> writers;
    for (int writer = 0; writer < kWriters; ++writer) writers.emplace_back(WriteKeys, writer);
    for (auto& thread : writers) thread.join();
    ExpectAllWritten();
    EXPECT_EQ(ERROR_SUCCESS, DeleteRegistryTree(HKEY_LOCAL_MACHINE, kConcurrent));
    EXPECT_EQ(0, QorRegistryOpenHandleCount());
}

// The names of the subkeys of key from index on, and the error that ended them.
std::vector<std::string> SubkeysFrom(HKEY key, DWORD index, LONG* error) {
    std::vector<std::string> names;
    for (;; ++index) {
        char name[64];
        DWORD length = sizeof name;
        *error = RegEnumKeyExA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (*error != ERROR_SUCCESS) return names;
        names.emplace_back(name, length);
    }
}

TEST(StoreSharing, AScanGoesOnAmongTheSubkeysAnotherProcessLeft) {
    // Between the scan's steps at index 1 and 2 another process commits a change.
    struct Case {
        const char* change;
        std::vector<std::string> rest;  // from index 2 on
    };
    const Case cases[] = {
        {"+a", {"d", "f", "h"}}, {"+e", {"e", "f", "h"}}, {"-b", {"h"}}, {"-d", {"h"}}, {"-h", {"f"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        ASSERT_EQ(ERROR_SUCCESS, DeleteRegistryTree(HKEY_LOCAL_MACHINE, kScanned));
        HKEY scanned = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, kScanned, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                                 &scanned, nullptr));
        for (const char* name : {"b", "d", "f", "h"}) {
            HKEY made = nullptr;
            ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(scanned, name, 0, nullptr, 0, KEY_READ, nullptr, &made, nullptr));
            RegCloseKey(made);
        }
        char name[64];
        DWORD length = sizeof name;
        ASSERT_EQ(ERROR_SUCCESS, RegEnumKeyExA(scanned, 0, name, &length, nullptr, nullptr, nullptr, nullptr));
        length = sizeof name;
        ASSERT_EQ(ERROR_SUCCESS, RegEnumKeyExA(scanned, 1, name, &length, nullptr, nullptr, nullptr, nullptr));
        ASSERT_STREQ("d", name);

        ASSERT_EQ(0, RunInChild("ChangeScanned", {{"QOR_STORE_TEST_CHANGE", c.change}}));
        LONG error = ERROR_SUCCESS;
        EXPECT_EQ(c.rest, SubkeysFrom(scanned, 2, &error));
        EXPECT_EQ(ERROR_NO_MORE_ITEMS, error);
        RegCloseKey(scanned);
    }
    EXPECT_EQ(ERROR_SUCCESS, DeleteRegistryTree(HKEY_LOCAL_MACHINE, kScanned));
}

// Waits for a child, at most a while: a child that hangs is stopped and counts as failed.
int ExitStatusWithin(pid_t pid, int seconds) {
    for (int waited = 0; waited < seconds * 10; ++waited) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0) return -1;
        usleep(100000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -2;
}

TEST(StoreSharing, AChildForkedFromABusyWriterUsesTheStoreAndExits) {
    // The writer commits enough to grow its log past checkpoints. A child forked then has the
    // writer's connection; it opens a connection of its own when it uses the store, and whether
    // it did or not, it ends normally (its exit closes what it opened and leaves the writer's
    // alone).
    constexpr char kForked[] = "Software\\QOR Tests\\Store\\Forked";
    ASSERT_EQ(ERROR_SUCCESS, DeleteRegistryTree(HKEY_LOCAL_MACHINE, kForked));
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(HKEY_LOCAL_MACHINE, kForked, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
    const std::string value(kMuchBytes, 'w');
    for (int n = 0; n < 1500; ++n) {
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, ("v" + std::to_string(n)).c_str(), 0, REG_BINARY,
                                                reinterpret_cast<const BYTE*>(value.data()),
                                                static_cast<DWORD>(value.size())));
    }
    for (bool usesStore : {false, true}) {
        SCOPED_TRACE(usesStore ? "the child uses the store" : "the child leaves the store alone");
        std::fflush(nullptr);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            bool ok = true;
            if (usesStore) {
                const DWORD number = 42;
                DWORD read = 0;
                DWORD size = sizeof read;
                ok = RegSetValueExA(key, "Child", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4) == ERROR_SUCCESS &&
                     RegQueryValueExA(key, "Child", nullptr, nullptr, reinterpret_cast<BYTE*>(&read), &size) ==
                         ERROR_SUCCESS &&
                     read == number;
            }
            std::exit(ok ? 0 : 1);
        }
        EXPECT_EQ(0, ExitStatusWithin(pid, 60));
    }
    // The writer goes on, and sees what the child wrote.
    DWORD read = 0;
    DWORD size = sizeof read;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "Child", nullptr, nullptr, reinterpret_cast<BYTE*>(&read), &size));
    EXPECT_EQ(42u, read);
    EXPECT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "After", 0, REG_BINARY, reinterpret_cast<const BYTE*>("x"), 1));
    RegCloseKey(key);
    EXPECT_EQ(ERROR_SUCCESS, DeleteRegistryTree(HKEY_LOCAL_MACHINE, kForked));
}

}  // namespace
