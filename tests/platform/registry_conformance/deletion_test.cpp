// Deleting keys, and handles whose keys were deleted.
// One concept of the registry conformance cases; conformance.h holds what they share.
#include "conformance.h"

namespace {

using namespace qortest::conformance;

// One Make call lays down both levels. The parent is refused while Child is below it, so the keys
// have to go from the bottom up. The two deletions spell the paths in other cases, which shows
// that deleting matches names without regard to case, as opening does.
TEST_F(RegistryConformance, AKeyWithSubkeysIsNotDeleted) {
    ASSERT_EQ(ERROR_SUCCESS, Make("Parent\\Child"));
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyA(root(), "Parent"));
    Key key;
    EXPECT_EQ(ERROR_SUCCESS, Open("Parent\\Child", KEY_READ, &key));
    key.Reset();
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(root(), "PARENT\\CHILD"));
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(root(), "parent"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, Open("Parent", KEY_READ, &key));
    EXPECT_SUBKEYS(root());
}

TEST_F(RegistryConformance, DeletingWhatIsNotThereFails) {
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteKeyA(root(), "Missing"));
    // The level above the last name is missing too, and the error is the same as for a missing
    // last name.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteKeyA(root(), "Missing\\Deeper"));
    // A null path is refused, although an empty one is accepted and names the key behind the
    // handle.
    EXPECT_EQ(ERROR_INVALID_PARAMETER, RegDeleteKeyA(root(), nullptr));
    EXPECT_EQ(ERROR_BAD_PATHNAME, RegDeleteKeyA(root(), "\\Missing"));
}

TEST_F(RegistryConformance, AKeyGoesWithItsValues) {
    Key key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root(), "Doomed", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.Out(), nullptr));
    ASSERT_EQ(ERROR_SUCCESS, SetW(key.get(), OLESTR("Value"), REG_BINARY, {1}));
    key.Reset();
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyA(root(), "Doomed"));
    // The key is made again under its old name because a value left behind by the deletion would
    // show up here.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root(), "Doomed", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.Out(), nullptr));
    EXPECT_NO_VALUE_W(key.get(), OLESTR("Value"));
}

TEST_F(RegistryConformance, DeletingASubkeyNeedsNoRightsOnTheParentHandle) {
    ASSERT_EQ(ERROR_SUCCESS, Make("Holder\\ByReader"));
    ASSERT_EQ(ERROR_SUCCESS, Make("Holder\\ByNobody"));
    Key reader, nobody;
    ASSERT_EQ(ERROR_SUCCESS, Open("Holder", KEY_READ, &reader));
    // An access of 0 still gives a handle, one that carries no right at all.
    ASSERT_EQ(ERROR_SUCCESS, Open("Holder", 0, &nobody));
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(reader.get(), "ByReader"));
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(nobody.get(), "ByNobody"));
    // The handle used for the first deletion still enumerates, and finds neither subkey.
    EXPECT_SUBKEYS(reader.get());
}

TEST_F(RegistryConformance, AnEmptyPathDeletesTheKeyItself) {
    Key key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root(), "Self", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.Out(), nullptr));
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(key.get(), ""));
    Key again;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, Open("Self", KEY_READ, &again));
}

TEST_F(RegistryConformance, DeletingAKeyItselfNeedsNoRightsOnItsHandle) {
    // The key is opened afresh for deletion: what the handle may do does not matter.
    for (REGSAM access : {static_cast<REGSAM>(KEY_READ), static_cast<REGSAM>(KEY_NOTIFY), static_cast<REGSAM>(0)}) {
        SCOPED_TRACE(testing::Message() << "opened with 0x" << std::hex << access);
        // Each round deletes the key, so the next has to make it again.
        ASSERT_EQ(ERROR_SUCCESS, Make("Self"));
        Key self;
        ASSERT_EQ(ERROR_SUCCESS, Open("Self", access, &self));
        EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(self.get(), ""));
        Key again;
        EXPECT_EQ(ERROR_FILE_NOT_FOUND, Open("Self", KEY_READ, &again));
    }
    // A key with subkeys is still refused.
    ASSERT_EQ(ERROR_SUCCESS, Make("Parent\\Child"));
    Key parent;
    ASSERT_EQ(ERROR_SUCCESS, Open("Parent", KEY_READ, &parent));
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyA(parent.get(), ""));
    EXPECT_SUBKEYS(root(), "Parent");
}

TEST_F(RegistryConformance, AHandleWhoseKeyWasDeletedFails) {
    Key doomed, reader;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root(), "Doomed", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, doomed.Out(), nullptr));
    ASSERT_EQ(ERROR_SUCCESS, SetW(doomed.get(), OLESTR("Value"), REG_BINARY, {1}));
    ASSERT_EQ(ERROR_SUCCESS, Open("Doomed", KEY_READ, &reader));
    // Both handles are still open here, and the deletion succeeds all the same.
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyA(root(), "Doomed"));
    // A key of the same name made afterwards is another key.
    ASSERT_EQ(ERROR_SUCCESS, Make("Doomed"));

    // The raw value is kept for the last check, which needs it after doomed has forgotten it.
    const HKEY h = doomed.get();
    unsigned char data[8];
    char name[50];
    struct Case {
        const char* what;
        LONG got;
    };
    auto query = [&](HKEY k) {
        // The size is both input and output, so each call gets a fresh one.
        DWORD size = sizeof data;
        return RegQueryValueExW(k, OLESTR("Value"), nullptr, nullptr, data, &size);
    };
    auto queryNarrow = [&](HKEY k) {
        DWORD size = sizeof data;
        return RegQueryValueExA(k, "Value", nullptr, nullptr, data, &size);
    };
    auto enumerate = [&](HKEY k) {
        DWORD length = sizeof name;
        return RegEnumKeyExA(k, 0, name, &length, nullptr, nullptr, nullptr, nullptr);
    };
    Key opened;
    // The calls run here, in the order listed, while the array is filled; the loop below only
    // compares. As a new "Doomed" exists by now, an implementation that looked keys up by path
    // would let the query miss with another error and the set succeed. ERROR_KEY_DELETED shows
    // that a handle stays bound to the key it was opened on.
    const Case cases[] = {
        {"query", query(h)},
        {"narrow query", queryNarrow(h)},
        {"query through another handle", query(reader.get())},
        {"set", SetW(h, OLESTR("Value"), REG_BINARY, {2})},
        {"narrow set", RegSetValueExA(h, "Value", 0, REG_BINARY, reinterpret_cast<const BYTE*>("x"), 1)},
        {"enumerate", enumerate(h)},
        {"open itself", RegOpenKeyExA(h, "", 0, KEY_READ, opened.Out())},
        {"open below", RegOpenKeyExA(h, "Sub", 0, KEY_READ, opened.Out())},
        {"create below", RegCreateKeyExA(h, "Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, opened.Out(), nullptr)},
        {"delete below", RegDeleteKeyA(h, "Sub")},
        {"delete itself", RegDeleteKeyA(h, "")},
    };
    for (const Case& c : cases) EXPECT_EQ(ERROR_KEY_DELETED, c.got) << c.what;
    // The handle outlives its key and still has to be closed, once. Forget then keeps the Key
    // object from closing it again, and the second close by raw value finds no handle.
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(doomed.get()));
    doomed.Forget();
    EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(h));
}

}  // namespace
