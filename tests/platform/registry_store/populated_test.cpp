// The store every concept starts from, written, changed and read back by steps that run in a
// child process of their own (InChildProcess.*, started by RunInChild).
#include "store_cases.h"

namespace {

using namespace qortest::store;

TEST(InChildProcess, Populate) {
    ONLY_IN_CHILD();
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, kPopulated, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                             &key, nullptr));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "Value", 0, REG_SZ, reinterpret_cast<const BYTE*>("stored"), 7));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
}

// A writer changing what Populate left.
TEST(InChildProcess, Rewrite) {
    ONLY_IN_CHILD();
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPopulated, 0, KEY_SET_VALUE, &key));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "Value", 0, REG_SZ, reinterpret_cast<const BYTE*>("rewritten"), 10));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
}

TEST(InChildProcess, ReadPopulated) {
    ONLY_IN_CHILD();
    ExpectPopulated();
}

}  // namespace
