// Enumerating while keys change, and long paths.
// One concept of the registry conformance cases; conformance.h holds what they share.
#include "conformance.h"

namespace {

using namespace qortest::conformance;

// The name of the subkey at index, or "" with the error.
std::string SubkeyAt(HKEY key, DWORD index, LONG* error) {
    char name[64];
    DWORD length = sizeof name;
    *error = RegEnumKeyExA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
    return *error == ERROR_SUCCESS ? std::string(name, length) : std::string();
}

TEST_F(RegistryConformance, AnEnumerationGoesOnAmongTheSubkeysAsTheyAreNow) {
    // A scan that read index 0 and 1 reads index 2 of the subkeys as they are when it does,
    // whatever changed between its steps. Each change below the scanned key: "+name" makes a
    // key, "-name" deletes one, "=name" sets a value of one.
    struct Case {
        const char* what;
        std::vector<std::string> changes;
        std::vector<std::string> rest;  // from index 2 on
    };
    const Case cases[] = {
        {"nothing", {}, {"f", "h"}},
        {"a subkey made before the position", {"+a"}, {"d", "f", "h"}},
        {"a subkey made after it", {"+e"}, {"e", "f", "h"}},
        {"the first subkey deleted", {"-b"}, {"h"}},
        {"the subkey at the position deleted", {"-d"}, {"h"}},
        {"the last subkey deleted", {"-h"}, {"f"}},
        {"a subkey made and deleted again", {"+c", "-c"}, {"f", "h"}},
        {"the subkey at the position made again in another case", {"-d", "+D"}, {"f", "h"}},
        {"one subkey deleted, another made", {"-b", "+g"}, {"g", "h"}},
        {"a value of the subkey at the position set", {"=d"}, {"f", "h"}},
        {"a key made below a subkey", {"+b\\inner"}, {"f", "h"}},
        {"every subkey deleted", {"-b", "-d", "-f", "-h"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(ERROR_SUCCESS, DeleteRegistryTree(root(), "Scan"));
        for (const char* name : {"Scan\\b", "Scan\\d", "Scan\\f", "Scan\\h"}) ASSERT_EQ(ERROR_SUCCESS, Make(name));
        Key scanned;
        ASSERT_EQ(ERROR_SUCCESS, Open("Scan", KEY_READ, &scanned));
        LONG error = ERROR_SUCCESS;
        ASSERT_EQ("b", SubkeyAt(scanned.get(), 0, &error));
        ASSERT_EQ("d", SubkeyAt(scanned.get(), 1, &error));

        for (const std::string& change : c.changes) {
            const std::string name = change.substr(1);
            if (change[0] == '+') {
                ASSERT_EQ(ERROR_SUCCESS, Make(name.c_str(), nullptr, 0, scanned.get())) << change;
            } else if (change[0] == '-') {
                ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyA(scanned.get(), name.c_str())) << change;
            } else {
                Key changed;
                ASSERT_EQ(ERROR_SUCCESS, Open(name.c_str(), KEY_SET_VALUE, &changed, scanned.get())) << change;
                ASSERT_EQ(ERROR_SUCCESS, SetW(changed.get(), OLESTR("Value"), REG_BINARY, {1})) << change;
            }
        }

        std::vector<std::string> rest;
        for (DWORD index = 2;; ++index) {
            const std::string name = SubkeyAt(scanned.get(), index, &error);
            if (error != ERROR_SUCCESS) break;
            rest.push_back(name);
        }
        EXPECT_EQ(ERROR_NO_MORE_ITEMS, error);
        EXPECT_EQ(c.rest, rest);
    }
    EXPECT_EQ(ERROR_SUCCESS, DeleteRegistryTree(root(), "Scan"));
}

TEST_F(RegistryConformance, EnumerationsOfSeveralKeysAtOnceEachKeepTheirPlace) {
    // More keys than a client would scan at once, each read a step at a time in turn. Key k
    // has the subkeys "ak", "bk" and "ck": names of one key fall between those of another.
    constexpr int kKeys = 12;
    auto subkey = [](const char* letter, int k) { return letter + std::to_string(k); };
    for (int k = 0; k < kKeys; ++k) {
        for (const char* letter : {"a", "b", "c"}) {
            ASSERT_EQ(ERROR_SUCCESS, Make(("K" + std::to_string(k) + "\\" + subkey(letter, k)).c_str()));
        }
    }
    std::vector<Key> keys(kKeys);
    for (int k = 0; k < kKeys; ++k) ASSERT_EQ(ERROR_SUCCESS, Open(("K" + std::to_string(k)).c_str(), KEY_READ, &keys[k]));
    const char* const letters[] = {"a", "b", "c"};
    for (DWORD index = 0; index <= 3; ++index) {
        for (int k = 0; k < kKeys; ++k) {
            SCOPED_TRACE(testing::Message() << "key " << k << ", index " << index);
            LONG error = ERROR_SUCCESS;
            const std::string name = SubkeyAt(keys[k].get(), index, &error);
            if (index == 3) {
                EXPECT_EQ(ERROR_NO_MORE_ITEMS, error);
            } else {
                EXPECT_EQ(ERROR_SUCCESS, error);
                EXPECT_EQ(subkey(letters[index], k), name);
            }
        }
    }

    // One key read by two scans at once, forwards, backwards, twice at one index and skipping.
    Key other;
    ASSERT_EQ(ERROR_SUCCESS, Open("K0", KEY_READ, &other));
    struct Step {
        HKEY key;
        DWORD index;
        const char* name;  // null: past the end
    };
    const Step steps[] = {{keys[0].get(), 0, "a0"}, {other.get(), 0, "a0"}, {keys[0].get(), 1, "b0"},
                          {other.get(), 1, "b0"},   {keys[0].get(), 2, "c0"}, {other.get(), 1, "b0"},
                          {keys[0].get(), 1, "b0"}, {other.get(), 0, "a0"},   {other.get(), 2, "c0"},
                          {keys[0].get(), 3, nullptr}, {other.get(), 2, "c0"}, {keys[0].get(), 0, "a0"}};
    int number = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "step " << number++ << ", index " << step.index);
        LONG error = ERROR_SUCCESS;
        const std::string name = SubkeyAt(step.key, step.index, &error);
        EXPECT_EQ(step.name != nullptr ? ERROR_SUCCESS : ERROR_NO_MORE_ITEMS, error);
        EXPECT_EQ(step.name != nullptr ? step.name : "", name);
    }
}

TEST_F(RegistryConformance, LongPathsAreFollowedNameByName) {
    for (int depth = 1; depth <= 8; ++depth) {
        SCOPED_TRACE(testing::Message() << "depth " << depth);
        std::vector<std::string> levels;
        for (int level = 1; level <= depth; ++level) {
            levels.push_back(level == 1 ? "P" + std::to_string(depth) : "L" + std::to_string(level));
        }
        auto join = [](const std::vector<std::string>& names) {
            std::string path;
            for (const std::string& name : names) path += (path.empty() ? "" : "\\") + name;
            return path;
        };
        const std::string path = join(levels);
        Key key;
        DWORD disposition = kUntouched;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root(), path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.Out(),
                                                 &disposition));
        EXPECT_EQ(static_cast<DWORD>(REG_CREATED_NEW_KEY), disposition);
        ASSERT_EQ(ERROR_SUCCESS, SetW(key.get(), OLESTR("Depth"), REG_DWORD, {static_cast<unsigned char>(depth), 0, 0, 0}));
        key.Reset();

        // Opened by its path in another case, it is the same key.
        std::string upper = path;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        ASSERT_EQ(ERROR_SUCCESS, Open(upper.c_str(), KEY_READ, &key));
        EXPECT_VALUE_W(key.get(), OLESTR("Depth"), REG_DWORD, Bytes({static_cast<unsigned char>(depth), 0, 0, 0}));

        // A name missing at any level is not found, for opening and for deleting.
        for (int missing = 0; missing < depth; ++missing) {
            std::vector<std::string> wrong = levels;
            wrong[missing] = "Missing";
            const std::string wrongPath = join(wrong);
            Key none;
            EXPECT_EQ(ERROR_FILE_NOT_FOUND, Open(wrongPath.c_str(), KEY_READ, &none)) << wrongPath;
            EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteKeyA(root(), wrongPath.c_str())) << wrongPath;
        }

        // Creating below a level that exists makes only what is missing.
        for (int kept = 1; kept <= depth; ++kept) {
            std::vector<std::string> made(levels.begin(), levels.begin() + kept);
            made.push_back("New");
            made.push_back("Newer");
            disposition = kUntouched;
            ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root(), join(made).c_str(), 0, nullptr, 0, KEY_READ, nullptr,
                                                     key.Out(), &disposition));
            EXPECT_EQ(static_cast<DWORD>(REG_CREATED_NEW_KEY), disposition) << join(made);
            ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root(), join(made).c_str(), 0, nullptr, 0, KEY_READ, nullptr,
                                                     key.Out(), &disposition));
            EXPECT_EQ(static_cast<DWORD>(REG_OPENED_EXISTING_KEY), disposition) << join(made);
            EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(root(), join(made).c_str()));
            made.pop_back();
            EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(root(), join(made).c_str()));
        }

        // The deepest key deleted by its path; the one above it stays.
        key.Reset();
        ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyA(root(), path.c_str()));
        EXPECT_EQ(ERROR_FILE_NOT_FOUND, Open(path.c_str(), KEY_READ, &key));
        if (depth > 1) {
            EXPECT_EQ(ERROR_SUCCESS, Open(join({levels.begin(), levels.end() - 1}).c_str(), KEY_READ, &key));
        }
    }

    // Below a key that was deleted, a long path is not looked for.
    Key gone;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root(), "Gone", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, gone.Out(), nullptr));
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyA(root(), "Gone"));
    Key below;
    EXPECT_EQ(ERROR_KEY_DELETED, RegOpenKeyExA(gone.get(), "a\\b\\c\\d\\e", 0, KEY_READ, below.Out()));
    EXPECT_EQ(ERROR_KEY_DELETED,
              RegCreateKeyExA(gone.get(), "a\\b\\c\\d\\e", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, below.Out(), nullptr));
    EXPECT_EQ(ERROR_KEY_DELETED, RegDeleteKeyA(gone.get(), "a\\b\\c\\d\\e"));
}

}  // namespace
