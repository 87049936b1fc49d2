// Handles and their rights.
// One concept of the registry conformance cases; conformance.h holds what they share.
#include "conformance.h"

namespace {

using namespace qortest::conformance;

TEST_F(RegistryConformance, HandleRightsAreChecked) {
    ASSERT_EQ(ERROR_SUCCESS, Make("Guarded\\Sub"));
    {
        Key writer;
        ASSERT_EQ(ERROR_SUCCESS, Open("Guarded", KEY_ALL_ACCESS, &writer));
        ASSERT_EQ(ERROR_SUCCESS, SetW(writer.get(), OLESTR("Value"), REG_BINARY, {1}));
    }
    struct Case {
        REGSAM access;
        bool set, query, enumerate;
    };
    const Case cases[] = {
        {KEY_READ, false, true, true},
        {KEY_WRITE, true, false, false},
        {KEY_QUERY_VALUE, false, true, false},
        {KEY_ENUMERATE_SUB_KEYS, false, false, true},
        {KEY_SET_VALUE, true, false, false},
        {0, false, false, false},
        {GENERIC_READ, false, true, true},
        {GENERIC_WRITE, true, false, false},
        {MAXIMUM_ALLOWED, true, true, true},
        {KEY_READ | KEY_WOW64_64KEY, false, true, true},
        {KEY_ALL_ACCESS, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "opened with 0x" << std::hex << c.access);
        Key key;
        ASSERT_EQ(ERROR_SUCCESS, Open("Guarded", c.access, &key));
        const LONG denied = ERROR_ACCESS_DENIED;
        EXPECT_EQ(c.set ? ERROR_SUCCESS : denied, SetW(key.get(), OLESTR("Value"), REG_BINARY, {2}));
        EXPECT_EQ(c.set ? ERROR_SUCCESS : denied,
                  RegSetValueExA(key.get(), "Value", 0, REG_BINARY, reinterpret_cast<const BYTE*>("\x03"), 1));
        DWORD size = 0;
        EXPECT_EQ(c.query ? ERROR_SUCCESS : denied,
                  RegQueryValueExW(key.get(), OLESTR("Value"), nullptr, nullptr, nullptr, &size));
        EXPECT_EQ(c.query ? ERROR_SUCCESS : denied, RegQueryValueExA(key.get(), "Value", nullptr, nullptr, nullptr, &size));
        // The right is checked before the value is looked for, and before the index.
        EXPECT_EQ(c.query ? ERROR_FILE_NOT_FOUND : denied,
                  RegQueryValueExW(key.get(), OLESTR("Absent"), nullptr, nullptr, nullptr, &size));
        char name[16];
        DWORD length = sizeof name;
        EXPECT_EQ(c.enumerate ? ERROR_SUCCESS : denied,
                  RegEnumKeyExA(key.get(), 0, name, &length, nullptr, nullptr, nullptr, nullptr));
        length = sizeof name;
        EXPECT_EQ(c.enumerate ? ERROR_NO_MORE_ITEMS : denied,
                  RegEnumKeyExA(key.get(), 5, name, &length, nullptr, nullptr, nullptr, nullptr));
    }
    // A handle opened through another takes its rights from the key, not from that handle.
    Key reader, writer;
    ASSERT_EQ(ERROR_SUCCESS, Open("Guarded", KEY_READ, &reader));
    ASSERT_EQ(ERROR_SUCCESS, Open("", KEY_WRITE, &writer, reader.get()));
    EXPECT_EQ(ERROR_SUCCESS, SetW(writer.get(), OLESTR("Value"), REG_BINARY, {4}));
    EXPECT_VALUE_W(reader.get(), OLESTR("Value"), REG_BINARY, Bytes({4}));
}

TEST_F(RegistryConformance, CreatingASubkeyNeedsNoRightsOnTheParentHandle) {
    // The new key's own rights decide, not those of the handle it is named through.
    const REGSAM cases[] = {KEY_NOTIFY, 0, KEY_READ, KEY_QUERY_VALUE, KEY_SET_VALUE};
    for (REGSAM access : cases) {
        SCOPED_TRACE(testing::Message() << "parent opened with 0x" << std::hex << access);
        ASSERT_EQ(ERROR_SUCCESS, DeleteRegistryTree(root(), "Parent"));
        ASSERT_EQ(ERROR_SUCCESS, Make("Parent"));
        Key parent, child, deep;
        ASSERT_EQ(ERROR_SUCCESS, Open("Parent", access, &parent));
        DWORD disposition = kUntouched;
        EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExA(parent.get(), "Child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                                 child.Out(), &disposition));
        EXPECT_EQ(static_cast<DWORD>(REG_CREATED_NEW_KEY), disposition);
        EXPECT_EQ(ERROR_SUCCESS,
                  RegCreateKeyExA(parent.get(), "Deep\\Deeper", 0, nullptr, 0, KEY_READ, nullptr, deep.Out(), nullptr));
        EXPECT_EQ(ERROR_SUCCESS, SetW(child.get(), OLESTR("Value"), REG_BINARY, {1}));
        Key reader;
        ASSERT_EQ(ERROR_SUCCESS, Open("Parent", KEY_READ, &reader));
        EXPECT_SUBKEYS(reader.get(), "Child", "Deep");
    }
}

TEST_F(RegistryConformance, CreateRefusesANonZeroReservedArgument) {
    // Refused before anything else is looked at, and no output is written.
    struct Case {
        HKEY parent;
        const char* path;
        DWORD reserved;
    };
    const Case cases[] = {
        {root(), "Reserved", 1}, {root(), "Reserved", 0x80000000}, {BogusHandle(), "Reserved", 1}, {root(), "\\Bad", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.path << ", reserved 0x" << std::hex << c.reserved);
        HKEY out = BogusHandle();
        DWORD disposition = kUntouched;
        EXPECT_EQ(ERROR_INVALID_PARAMETER, RegCreateKeyExA(c.parent, c.path, c.reserved, nullptr, 0, KEY_ALL_ACCESS,
                                                           nullptr, &out, &disposition));
        EXPECT_EQ(BogusHandle(), out);
        EXPECT_EQ(kUntouched, disposition);
    }
    EXPECT_SUBKEYS(root());
}

TEST_F(RegistryConformance, TheRootOpenedAgainIsItselfButCreatedAgainIsANewHandle) {
    for (const char* path : {"", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(path == nullptr ? "null path" : "empty path");
        HKEY opened = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &opened));
        EXPECT_EQ(HKEY_LOCAL_MACHINE, opened);

        Key created;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_READ, nullptr,
                                                 created.Out(), nullptr));
        ASSERT_NE(nullptr, created.get());
        EXPECT_NE(HKEY_LOCAL_MACHINE, created.get());
        // It names the root, and it is a handle of its own: closed once, it is gone.
        Key below;
        EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExA(created.get(), kRoot, 0, KEY_READ, below.Out()));
        const HKEY handle = created.get();
        created.Forget();
        EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(handle));
        EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(handle));
    }
}

TEST_F(RegistryConformance, OnlyOpenHandlesAreAccepted) {
    // On Windows a closed handle's value is handed out again by the next handle made, and the
    // test framework makes one (a thread handle) for its trace stack at the first trace: made
    // now, it cannot be the closed key's value that this test passes to every call below.
    { SCOPED_TRACE("closed handles"); }
    Key key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root(), "Closed", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.Out(), nullptr));
    const HKEY closed = key.get();
    ASSERT_EQ(ERROR_SUCCESS, RegCloseKey(closed));
    key.Forget();
    char name[16];
    DWORD length = sizeof name;
    DWORD size = 0;
    HKEY out = nullptr;
    for (HKEY bad : {closed, static_cast<HKEY>(nullptr), BogusHandle()}) {
        SCOPED_TRACE(testing::Message() << "handle " << bad);
        EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(bad));
        EXPECT_EQ(ERROR_INVALID_HANDLE, RegOpenKeyExA(bad, "x", 0, KEY_READ, &out));
        EXPECT_EQ(ERROR_INVALID_HANDLE, RegQueryValueExW(bad, OLESTR("x"), nullptr, nullptr, nullptr, &size));
        EXPECT_EQ(ERROR_INVALID_HANDLE, RegEnumKeyExA(bad, 0, name, &length, nullptr, nullptr, nullptr, nullptr));
        EXPECT_EQ(ERROR_INVALID_HANDLE, RegSetValueExA(bad, "x", 0, REG_BINARY, reinterpret_cast<const BYTE*>("x"), 1));
    }
    // The predefined root is never really closed.
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(HKEY_LOCAL_MACHINE));
    Key again;
    EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRoot, 0, KEY_READ, again.Out()));
}

}  // namespace
