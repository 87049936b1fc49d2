// The store file: its modes, a store that may not be written, an empty or corrupt one, and the
// log that starts again after its checkpoints.
#include "store_cases.h"

#include <fstream>
#include <string>

namespace {

using namespace qortest::store;

TEST(InChildProcess, ReadOnlyStore) {
    ONLY_IN_CHILD();
    ExpectPopulated();
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPopulated, 0, KEY_READ, &key));
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegSetValueExA(key, "Value", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2));
    RegCloseKey(key);

    HKEY parent = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\QOR Tests\\Store", 0, KEY_READ, &parent));
    char name[32];
    DWORD length = sizeof name;
    EXPECT_EQ(ERROR_SUCCESS, RegEnumKeyExA(parent, 0, name, &length, nullptr, nullptr, nullptr, nullptr));
    EXPECT_STREQ("Populated", name);

    // Every way of asking to write is refused; opening for reading still works.
    HKEY out = nullptr;
    DWORD disposition = 0;
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPopulated, 0, KEY_READ | KEY_WRITE, &out));
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPopulated, 0, KEY_ALL_ACCESS, &out));
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegCreateKeyExA(parent, "New", 0, nullptr, 0, KEY_READ, nullptr, &out, nullptr));
    EXPECT_EQ(ERROR_ACCESS_DENIED,
              RegCreateKeyExA(parent, "Populated", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &out, nullptr));
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(parent, "Populated", 0, nullptr, 0, KEY_READ, nullptr, &out, &disposition));
    EXPECT_EQ(static_cast<DWORD>(REG_OPENED_EXISTING_KEY), disposition);
    RegCloseKey(out);
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyA(parent, "Populated"));
    EXPECT_EQ(ERROR_ACCESS_DENIED,
              RegSetValueExA(HKEY_LOCAL_MACHINE, "Value", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2));
    // Opening with the greatest rights allowed gives a reader.
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPopulated, 0, MAXIMUM_ALLOWED, &out));
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegSetValueExA(out, "Value", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2));
    RegCloseKey(out);
    RegCloseKey(parent);
}

TEST(InChildProcess, EmptyReadOnlyStore) {
    ONLY_IN_CHILD();
    HKEY out = nullptr;
    char name[32];
    DWORD length = sizeof name;
    EXPECT_EQ(ERROR_NO_MORE_ITEMS, RegEnumKeyExA(HKEY_LOCAL_MACHINE, 0, name, &length, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ, &out));
    EXPECT_EQ(ERROR_ACCESS_DENIED,
              RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, nullptr, 0, KEY_READ, nullptr, &out, nullptr));
}

TEST(InChildProcess, CorruptStore) {
    ONLY_IN_CHILD();
    HKEY out = nullptr;
    EXPECT_EQ(ERROR_BADDB, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ, &out));
    EXPECT_EQ(ERROR_BADDB,
              RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &out, nullptr));
    EXPECT_EQ(ERROR_BADDB, RegSetValueExA(HKEY_LOCAL_MACHINE, "V", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(HKEY_LOCAL_MACHINE));
}

constexpr char kMuch[] = "Software\\QOR Tests\\Store\\Much";
constexpr int kMuchValues = 10000;

std::string MuchValue(int n) { return std::string(kMuchBytes, static_cast<char>('a' + n % 26)) + std::to_string(n); }

uintmax_t FileSize(const std::string& path) {
    std::error_code error;
    const uintmax_t size = fs::file_size(path, error);
    return error ? 0 : size;
}

// Far more commits than the log holds before a checkpoint is due, each a value of its own.
TEST(InChildProcess, WriteMuch) {
    ONLY_IN_CHILD();
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(HKEY_LOCAL_MACHINE, kMuch, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
    uintmax_t written = 0;
    for (int n = 0; n < kMuchValues; ++n) {
        const std::string value = MuchValue(n);
        const std::string name = "v" + std::to_string(n);
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, name.c_str(), 0, REG_BINARY,
                                                reinterpret_cast<const BYTE*>(value.data()),
                                                static_cast<DWORD>(value.size())));
        written += value.size();
    }
    RegCloseKey(key);
    // The log was folded back into the store and started again from its beginning, again and
    // again: it holds a fraction of what was written, though the connection is still open.
    const uintmax_t log = FileSize(std::string(std::getenv("QOR_REGISTRY")) + "-wal");
    EXPECT_GT(log, 0u);
    EXPECT_LT(log, written / 2) << "written: " << written;
}

TEST(InChildProcess, ReadMuch) {
    ONLY_IN_CHILD();
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, kMuch, 0, KEY_READ, &key));
    for (int n = 0; n < kMuchValues; ++n) {
        std::string read(kMuchBytes + 16, '\0');
        DWORD size = static_cast<DWORD>(read.size());
        const std::string name = "v" + std::to_string(n);
        ASSERT_EQ(ERROR_SUCCESS,
                  RegQueryValueExA(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(read.data()), &size))
            << name;
        read.resize(size);
        ASSERT_EQ(MuchValue(n), read) << name;
    }
    RegCloseKey(key);
}

TEST_F(StoreFiles, AreCreatedPrivateToTheirOwner) {
    const fs::path store = folder_ / "made" / "nested" / "registry.db";
    ASSERT_EQ(0, RunInChild("Populate", {{"QOR_REGISTRY", store.string()}}));
    EXPECT_EQ(0700u, Mode(folder_ / "made"));
    EXPECT_EQ(0700u, Mode(folder_ / "made" / "nested"));
    EXPECT_EQ(0600u, Mode(store));
    // Closed at exit: the log went back into the store file. Log and index stay beside it, for
    // readers that may not create them, with the store's own permissions.
    EXPECT_EQ(0u, fs::file_size(store.string() + "-wal"));
    EXPECT_EQ(0600u, Mode(store.string() + "-wal"));
    EXPECT_EQ(0600u, Mode(store.string() + "-shm"));
    // A second process finds what the first one wrote.
    EXPECT_EQ(0, RunInChild("ReadPopulated", {{"QOR_REGISTRY", store.string()}}));
}

TEST_F(StoreFiles, AStoreThatMayNotBeWrittenIsReadOnly) {
    // Without any write permission the store is read-only even for the superuser, who could
    // write it regardless of its mode.
    const fs::path original = PopulatedStore("original.db");
    const fs::path copy = folder_ / "copy.db";
    fs::copy_file(original, copy);
    ASSERT_EQ(0, chmod(copy.c_str(), 0444));
    const std::string before = Contents(copy);
    EXPECT_EQ(0, RunInChild("ReadOnlyStore", {{"QOR_REGISTRY", copy.string()}}));
    EXPECT_EQ(before, Contents(copy));
    EXPECT_EQ(0444u, Mode(copy));
}

TEST_F(StoreFiles, AnEmptyStoreThatMayNotBeWrittenIsAnEmptyRegistry) {
    const fs::path store = folder_ / "empty.db";
    { std::ofstream create(store); }
    ASSERT_EQ(0, chmod(store.c_str(), 0400));
    EXPECT_EQ(0, RunInChild("EmptyReadOnlyStore", {{"QOR_REGISTRY", store.string()}}));
    EXPECT_EQ(0u, fs::file_size(store));
}

TEST_F(StoreFiles, ACorruptStoreIsReportedAndLeftAlone) {
    const fs::path store = folder_ / "corrupt.db";
    const std::string garbage(8192, '\x5A');
    { std::ofstream(store, std::ios::binary) << garbage; }
    ASSERT_EQ(0, chmod(store.c_str(), 0600));
    EXPECT_EQ(0, RunInChild("CorruptStore", {{"QOR_REGISTRY", store.string()}}));
    EXPECT_EQ(garbage, Contents(store));
}

TEST_F(StoreFiles, TheLogStartsAgainAfterItsCheckpointsHoweverMuchIsWritten) {
    const fs::path store = folder_ / "much.db";
    ASSERT_EQ(0, RunInChild("WriteMuch", {{"QOR_REGISTRY", store.string()}}));
    // Closed at exit: the log went back into the store file, every value with it.
    EXPECT_EQ(0u, fs::file_size(store.string() + "-wal"));
    EXPECT_EQ(0, RunInChild("ReadMuch", {{"QOR_REGISTRY", store.string()}}));
}

}  // namespace
