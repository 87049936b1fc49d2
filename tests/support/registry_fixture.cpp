/*
 * Each helper opens the key it needs for one call, naming keys in narrow text and values in
 * UTF-16. PutText writes through PutRawValue and StoredText reads through GetRawValue, and between
 * them they deal with the terminator that string data may gain in the registry. A failed write
 * fails the running test, while a failed read comes back as an empty result.
 */
#include "registry_fixture.h"

#include <gtest/gtest.h>

#include "qor/object.h"
#include "registry_tree.h"

namespace qortest {

namespace {

using Key = qor::RegistryKey;

LONG OpenKey(const std::string& path, REGSAM access, Key& key) { return key.Open(HKEY_LOCAL_MACHINE, path.c_str(), access); }

void CreateKey(const std::string& path, Key& key) {
    ASSERT_EQ(ERROR_SUCCESS, key.Create(HKEY_LOCAL_MACHINE, path.c_str(), KEY_READ | KEY_WRITE, nullptr, "")) << path;
}

}  // namespace

// Needs a running test, whose names it takes. Suite "Store/2", test "Reads/0" and suffix "\A" give
// "Software\QOR Tests\Store.2\Reads.0\A"; a '/' in the suffix is replaced as well.
std::string TestKeyPath(const char* suffix) {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string path = "Software\\QOR Tests\\";
    path += info->test_suite_name();
    path += "\\";
    path += info->name();
    path += suffix;
    // Parameterised names hold '/', which is fine in a key name but confusing to read.
    for (char& c : path) {
        if (c == '/') c = '.';
    }
    return path;
}

std::vector<std::string> SubkeyNames(const std::string& path) {
    std::vector<std::string> names;
    Key key;
    if (OpenKey(path, KEY_READ, key) != ERROR_SUCCESS) return names;
    for (DWORD index = 0;; ++index) {
        char name[256];
        // Set anew each turn, because the call overwrites it with the length of the name it found.
        DWORD length = sizeof name;
        if (RegEnumKeyExA(key.Get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.emplace_back(name, length);
    }
    return names;
}

void DeleteKeyTree(const std::string& path) {
    EXPECT_EQ(ERROR_SUCCESS, DeleteRegistryTree(HKEY_LOCAL_MACHINE, path.c_str())) << path;
}

bool KeyExists(const std::string& path) {
    Key key;
    return OpenKey(path, KEY_READ, key) == ERROR_SUCCESS;
}

void PutRawValue(const std::string& path, const Text& name, DWORD type, const void* data, DWORD size) {
    Key key;
    CreateKey(path, key);
    // A fatal assertion in CreateKey leaves only that function, so its failure has to be noticed
    // here before the key is used.
    if (key.Get() == nullptr) return;
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key.Get(), name.c_str(), 0, type, static_cast<const BYTE*>(data), size)) << path;
}

void PutText(const std::string& path, const Text& name, const Text& text) {
    // The platform counts in a terminator it finds right after string data; a unit that is not
    // one keeps the stored bytes exactly these.
    const Text unterminated = text + OLECHAR{0xFFFF};
    // The size leaves out the extra unit: for "ab" the buffer holds three units and the size is 4
    // bytes.
    PutRawValue(path, name, REG_SZ, unterminated.data(), static_cast<DWORD>(2 * text.size()));
}

void PutKey(const std::string& path) {
    Key key;
    CreateKey(path, key);
}

std::optional<RawValue> GetRawValue(const std::string& path, const Text& name) {
    Key key;
    if (OpenKey(path, KEY_READ, key) != ERROR_SUCCESS) return std::nullopt;
    RawValue value;
    DWORD size = 0;
    // With no buffer the call reports only type and size; the second call then fills a buffer of
    // that size.
    if (RegQueryValueExW(key.Get(), name.c_str(), nullptr, &value.type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
    value.bytes.assign(size, '\0');
    if (RegQueryValueExW(key.Get(), name.c_str(), nullptr, &value.type, reinterpret_cast<BYTE*>(value.bytes.data()), &size) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    value.bytes.resize(size);
    return value;
}

std::optional<Text> StoredText(const std::string& path, const Text& name) {
    const auto value = GetRawValue(path, name);
    if (!value) return std::nullopt;
    Text text = value->AsText();
    // At most one zero unit comes off, whether the platform or the writer put it there.
    if (!text.empty() && text.back() == 0) text.pop_back();
    return text;
}

}  // namespace qortest
