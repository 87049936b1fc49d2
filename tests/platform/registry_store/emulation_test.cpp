// Handles and the emulation's own choices: the handle count, outputs refused rather than written
// through, a key's class, last write times.
#include "store_cases.h"

#include <chrono>

namespace {

using namespace qortest::store;

constexpr char kOwn[] = "Software\\QOR Tests\\Emulation";

// Each test gets an empty key of its own, held open through root_, and fails in TearDown if the
// handle count has not returned to zero by then.
class Emulation : public testing::Test {
protected:
    void SetUp() override {
        // Clears whatever an interrupted run left behind. After a normal TearDown the key is
        // already gone, so this relies on the delete reporting success for a missing tree.
        ASSERT_EQ(ERROR_SUCCESS, DeleteRegistryTree(HKEY_LOCAL_MACHINE, kOwn));
        ASSERT_EQ(ERROR_SUCCESS,
                  RegCreateKeyExA(HKEY_LOCAL_MACHINE, kOwn, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &root_, nullptr));
    }
    void TearDown() override {
        // Must come before the count check, since root_ is itself counted and would leave 1.
        RegCloseKey(root_);
        EXPECT_EQ(ERROR_SUCCESS, DeleteRegistryTree(HKEY_LOCAL_MACHINE, kOwn));
        EXPECT_EQ(0, QorRegistryOpenHandleCount()) << "a handle was left open";
    }
    HKEY root_ = nullptr;
};

TEST_F(Emulation, EveryHandleIsCountedUntilItIsClosed) {
    const LONG base = QorRegistryOpenHandleCount();
    EXPECT_EQ(1, base);  // the fixture's own
    HKEY a = nullptr, b = nullptr, failed = nullptr;
    // Creates A and B in one call but hands out a handle for B alone, so this and the open of A
    // below add two: 1 + 2 = 3.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root_, "A\\B", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &a, nullptr));
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(root_, "A", 0, KEY_READ, &b));
    EXPECT_EQ(base + 2, QorRegistryOpenHandleCount());

    // Failures hand out nothing.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExA(root_, "Missing", 0, KEY_READ, &failed));
    EXPECT_EQ(ERROR_BAD_PATHNAME, RegCreateKeyExA(root_, "\\X", 0, nullptr, 0, KEY_READ, nullptr, &failed, nullptr));
    // A is refused because it still has the subkey B. An open handle is no obstacle, as the later
    // delete of A\B shows.
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyA(root_, "A"));
    // The predefined root opened again is itself, not a new handle.
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "", 0, KEY_READ, &failed));
    EXPECT_EQ(HKEY_LOCAL_MACHINE, failed);
    EXPECT_EQ(base + 2, QorRegistryOpenHandleCount());

    // A handle whose key is deleted stays open until it is closed.
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyA(root_, "A\\B"));
    EXPECT_EQ(base + 2, QorRegistryOpenHandleCount());
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(a));
    // The second close must fail without lowering the count again, or the final comparison with
    // base would come out one short.
    EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(a));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(b));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(HKEY_LOCAL_MACHINE));
    EXPECT_EQ(base, QorRegistryOpenHandleCount());
}

TEST_F(Emulation, MissingOutputsAreRefusedRatherThanWrittenThrough) {
    char name[16];
    EXPECT_EQ(ERROR_INVALID_PARAMETER, RegOpenKeyExA(root_, "", 0, KEY_READ, nullptr));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, RegCreateKeyExA(root_, "X", 0, nullptr, 0, KEY_READ, nullptr, nullptr, nullptr));
    // root_ has no subkeys here, so the argument check has to come before the index lookup, which
    // would find nothing at index 0.
    EXPECT_EQ(ERROR_INVALID_PARAMETER, RegEnumKeyExA(root_, 0, name, nullptr, nullptr, nullptr, nullptr, nullptr));
    DWORD length = sizeof name;
    EXPECT_EQ(ERROR_INVALID_PARAMETER, RegEnumKeyExA(root_, 0, nullptr, &length, nullptr, nullptr, nullptr, nullptr));
    HKEY out = nullptr;
    // Proves that the refused create above was rejected before it added X to the store.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExA(root_, "X", 0, KEY_READ, &out));
}

TEST_F(Emulation, AKeyKeepsTheClassItWasCreatedWith) {
    HKEY out = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(root_, "Classy", 0, const_cast<char*>("first"), 0, KEY_READ, nullptr, &out, nullptr));
    RegCloseKey(out);
    // The key exists by now, so this call opens it and its class argument has no effect.
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(root_, "Classy", 0, const_cast<char*>("second"), 0, KEY_READ, nullptr, &out, nullptr));
    RegCloseKey(out);
    char name[16], keyClass[16];
    DWORD nameLength = sizeof name, classLength = sizeof keyClass;
    ASSERT_EQ(ERROR_SUCCESS, RegEnumKeyExA(root_, 0, name, &nameLength, nullptr, keyClass, &classLength, nullptr));
    EXPECT_STREQ("first", keyClass);

    DWORD disposition = 0;
    // An empty subkey name refers to root_ itself, yet it still yields a handle that must be
    // closed.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root_, "", 0, nullptr, 0, KEY_READ, nullptr, &out, &disposition));
    EXPECT_EQ(static_cast<DWORD>(REG_OPENED_EXISTING_KEY), disposition) << "nothing was created";
    RegCloseKey(out);
}

TEST_F(Emulation, LastWriteTimesAreReported) {
    HKEY out = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root_, "Timed", 0, nullptr, 0, KEY_READ, nullptr, &out, nullptr));
    RegCloseKey(out);
    char name[16];
    DWORD length = sizeof name;
    FILETIME written{};
    ASSERT_EQ(ERROR_SUCCESS, RegEnumKeyExA(root_, 0, name, &length, nullptr, nullptr, nullptr, &written));
    const uint64_t ticks = (static_cast<uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
    // The precise clock: time() follows a coarse one that may lag a few milliseconds behind the
    // write's own time.
    const auto since1970 = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch());
    // Microseconds times 10 give FILETIME's 100-nanosecond ticks, and the constant moves the
    // starting point from 1970 to 1601. One second is 1,000,000 microseconds, or 10,000,000 ticks.
    const uint64_t now = 116444736000000000ull + static_cast<uint64_t>(since1970.count()) * 10ull;
    // Allows the write to appear up to one second ahead of now.
    EXPECT_LE(ticks, now + 10000000ull);
    // Allows 600 seconds of age, while a time left at zero fails.
    EXPECT_GE(ticks, now - 600 * 10000000ull);
}

}  // namespace
