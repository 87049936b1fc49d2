// The registry behaviours the service registry store relies on. The same cases run against
// the real registry under Wine and against qor's POSIX emulation; where the two disagree, the
// emulation is wrong. Output buffers are pre-filled with a sentinel byte, so an overflow or an
// output that was not written shows; helpers report the line of the case that called them.
// This header holds what the cases of every concept share: the fixture, the sentinel and the
// checking helpers; the cases stand in the files beside it, one concept each.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "qor/platform.h"
#include "registry_tree.h"

namespace qortest::conformance {

using qortest::DeleteRegistryTree;

constexpr char kRoot[] = "Software\\QOR Tests\\Conformance";
constexpr char kClass[] = "Application Global Data";
constexpr unsigned char kSentinel = 0xBD;
constexpr DWORD kUntouched = 0xDEADBEEF;

using Bytes = std::vector<unsigned char>;
using Wide = std::basic_string<OLECHAR>;

inline HKEY BogusHandle() { return reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x0BADF00C)); }

// The bytes of text as it lies in memory, including any NULs it holds.
inline Bytes NarrowBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }
inline Bytes WideBytes(const Wide& text) {
    Bytes out(text.size() * 2);
    for (size_t i = 0; i < text.size(); ++i) {
        out[2 * i] = static_cast<unsigned char>(text[i] & 0xFF);
        out[2 * i + 1] = static_cast<unsigned char>(text[i] >> 8);
    }
    return out;
}

// Owns one registry handle.
class Key {
public:
    Key() = default;
    ~Key() { Reset(); }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    HKEY* Out() {
        Reset();
        return &handle_;
    }
    HKEY get() const { return handle_; }
    // For a handle the test closed itself.
    void Forget() { handle_ = nullptr; }
    void Reset() {
        if (handle_ != nullptr) RegCloseKey(handle_);
        handle_ = nullptr;
    }

private:
    HKEY handle_ = nullptr;
};

class RegistryConformance : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(ERROR_SUCCESS, DeleteRegistryTree(HKEY_LOCAL_MACHINE, kRoot));
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, kRoot, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                                 KEY_ALL_ACCESS, nullptr, root_.Out(), nullptr));
    }
    void TearDown() override {
        root_.Reset();
        EXPECT_EQ(ERROR_SUCCESS, DeleteRegistryTree(HKEY_LOCAL_MACHINE, kRoot));
    }

    HKEY root() const { return root_.get(); }

    // Creates a key below the test root (and its missing levels) and closes it again.
    LONG Make(const char* path, const char* keyClass = nullptr, DWORD options = REG_OPTION_NON_VOLATILE,
              HKEY parent = nullptr) {
        Key key;
        return RegCreateKeyExA(parent != nullptr ? parent : root(), path, 0, const_cast<char*>(keyClass), options,
                               KEY_ALL_ACCESS, nullptr, key.Out(), nullptr);
    }
    LONG Open(const char* path, REGSAM access, Key* key, HKEY parent = nullptr) {
        return RegOpenKeyExA(parent != nullptr ? parent : root(), path, 0, access, key->Out());
    }

private:
    Key root_;
};

// ---- helpers reporting the caller's line ------------------------------------------------------

// The subkeys of key in enumeration order, each read into a sentinel-filled buffer.
#define EXPECT_SUBKEYS(key, ...) ExpectSubkeys(__FILE__, __LINE__, key, std::vector<std::string>{__VA_ARGS__})
inline void ExpectSubkeys(const char* file, int line, HKEY key, const std::vector<std::string>& expected) {
    testing::ScopedTrace trace(file, line, "subkeys");
    for (DWORD i = 0; i <= expected.size(); ++i) {
        char name[300];
        std::memset(name, kSentinel, sizeof name);
        DWORD length = 299;
        const LONG error = RegEnumKeyExA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (i == expected.size()) {
            EXPECT_EQ(ERROR_NO_MORE_ITEMS, error) << "past the end";
            EXPECT_EQ(kSentinel, static_cast<unsigned char>(name[0]));
            break;
        }
        ASSERT_EQ(ERROR_SUCCESS, error) << "index " << i;
        EXPECT_EQ(expected[i].size(), length) << "index " << i;
        EXPECT_EQ(expected[i], std::string(name, std::min<size_t>(length, 298))) << "index " << i;
        EXPECT_EQ(0, name[length]) << "index " << i;
        EXPECT_EQ(kSentinel, static_cast<unsigned char>(name[length + 1])) << "index " << i;
    }
}

// The class of the first subkey of key, through RegEnumKeyExA's class output.
#define EXPECT_FIRST_SUBKEY_CLASS(key, name, keyClass) ExpectFirstSubkeyClass(__FILE__, __LINE__, key, name, keyClass)
inline void ExpectFirstSubkeyClass(const char* file, int line, HKEY key, const std::string& expectedName,
                                   const std::string& expectedClass) {
    testing::ScopedTrace trace(file, line, "class");
    char name[100];
    char keyClass[100];
    std::memset(keyClass, kSentinel, sizeof keyClass);
    DWORD nameLength = sizeof name;
    DWORD classLength = sizeof keyClass;
    ASSERT_EQ(ERROR_SUCCESS, RegEnumKeyExA(key, 0, name, &nameLength, nullptr, keyClass, &classLength, nullptr));
    EXPECT_EQ(expectedName, std::string(name, nameLength));
    EXPECT_EQ(expectedClass.size(), classLength);
    EXPECT_EQ(expectedClass, std::string(keyClass, std::min<size_t>(classLength, 99)));
    EXPECT_EQ(0, keyClass[classLength]);
}

// Reads a value through the UTF-16 call into a buffer of exactly its size and checks type and
// bytes, and that nothing was written past them.
#define EXPECT_VALUE_W(key, name, type, bytes) ExpectValue(__FILE__, __LINE__, key, name, nullptr, type, bytes)
#define EXPECT_VALUE_A(key, name, type, bytes) ExpectValue(__FILE__, __LINE__, key, nullptr, name, type, bytes)
inline void ExpectValue(const char* file, int line, HKEY key, const OLECHAR* wideName, const char* narrowName, DWORD expectedType,
                 const Bytes& expected) {
    testing::ScopedTrace trace(file, line, wideName != nullptr ? "value (UTF-16 call)" : "value (narrow call)");
    auto query = [&](DWORD* type, BYTE* data, DWORD* size) {
        return wideName != nullptr ? RegQueryValueExW(key, wideName, nullptr, type, data, size)
                                   : RegQueryValueExA(key, narrowName, nullptr, type, data, size);
    };
    DWORD type = kUntouched;
    DWORD size = kUntouched;
    ASSERT_EQ(ERROR_SUCCESS, query(&type, nullptr, &size)) << "size query";
    EXPECT_EQ(expectedType, type) << "size query";
    ASSERT_EQ(expected.size(), size) << "size query";

    Bytes buffer(expected.size() + 4, kSentinel);
    type = kUntouched;
    ASSERT_EQ(ERROR_SUCCESS, query(&type, buffer.data(), &size));
    EXPECT_EQ(expectedType, type);
    EXPECT_EQ(expected.size(), size);
    EXPECT_EQ(expected, Bytes(buffer.begin(), buffer.begin() + expected.size()));
    EXPECT_EQ(Bytes(4, kSentinel), Bytes(buffer.end() - 4, buffer.end())) << "written past the data";
}

#define EXPECT_NO_VALUE_W(key, name) ExpectNoValueW(__FILE__, __LINE__, key, name)
inline void ExpectNoValueW(const char* file, int line, HKEY key, const OLECHAR* name) {
    testing::ScopedTrace trace(file, line, "missing value");
    unsigned char buffer[16];
    std::memset(buffer, kSentinel, sizeof buffer);
    DWORD size = sizeof buffer;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExW(key, name, nullptr, nullptr, buffer, &size));
    EXPECT_EQ(Bytes(16, kSentinel), Bytes(buffer, buffer + 16));
}

inline LONG SetW(HKEY key, const OLECHAR* name, DWORD type, const Bytes& data) {
    return RegSetValueExW(key, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
}

}  // namespace qortest::conformance
