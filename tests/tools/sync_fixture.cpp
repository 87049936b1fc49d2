/*
 * Gives the sync cases their entries, writes those as registry-editor text for drop-in files, and
 * turns what the registries hold into a map that can be compared. A case lays files in the two
 * folders, runs qorreg over them and compares views taken before and after. SetUp and TearDown
 * both clear the registries, the record and the folders, so a case starts from nothing even if the
 * one before it was cut short.
 */
#include "sync_fixture.h"

#include <fstream>

#include "registry_fixture.h"
#include "registry_tree.h"

namespace synctest {

using namespace qorregtest;

// Entries point at the registry's path instead of copying it, so building these constants does not
// depend on that string being constructed first.
const Entry kHandSystem{&kManager, "5e000000-0000-4000-8000-0000000000a1", "5e000000-0000-4000-8000-0000000001a1", kSystemType,
                        "hand.so"};
const Entry kHandDocSpace{&kObject, "5e000000-0000-4000-8000-0000000000a2", "5e000000-0000-4000-8000-0000000001a2", kDocSpaceType,
                          "hand.so", "by hand"};
const Entry kSystemA{&kManager, "5e000000-0000-4000-8000-0000000000b1", "5e000000-0000-4000-8000-0000000001b1", kSystemType,
                     "/usr/lib/a/liba.so"};
// The same entry, its module moved and a profile added.
const Entry kSystemAMoved{&kManager, "5e000000-0000-4000-8000-0000000000b1", "5e000000-0000-4000-8000-0000000001b1", kSystemType,
                          "/opt/a/liba.so", "moved"};
const Entry kDocSpaceA{&kObject, "5e000000-0000-4000-8000-0000000000b2", "5e000000-0000-4000-8000-0000000001b2", kDocSpaceType,
                       "/usr/lib/a/liba.so", "documents of a"};
const Entry kDocSpaceB{&kObject, "5e000000-0000-4000-8000-0000000000c1", "5e000000-0000-4000-8000-0000000001c1", kDocSpaceType,
                       "/usr/lib/b/libb.so"};
// Has the key and identifier of kDocSpaceB, so in a view only ModuleLocation tells the two apart.
const Entry kDocSpaceBElsewhere{&kObject, "5e000000-0000-4000-8000-0000000000c1", "5e000000-0000-4000-8000-0000000001c1",
                                kDocSpaceType, "/usr/lib/z/libz.so"};

std::string RegText(const std::vector<Entry>& entries) {
    std::string text = "Windows Registry Editor Version 5.00\r\n";
    for (const Entry& entry : entries) {
        text += "\r\n[HKEY_LOCAL_MACHINE\\" + *entry.registry + "\\" + entry.key + "]\r\n";
        // Texts go in unescaped: an entry must hold no backslash or quotation mark, which this
        // format escapes.
        text += std::string("\"ServiceObjectID\"=\"") + entry.id + "\"\r\n";
        text += std::string("\"ServiceObjectTypeID\"=\"") + entry.type + "\"\r\n";
        if (entry.profile != nullptr) text += std::string("\"Profile\"=\"") + entry.profile + "\"\r\n";
        text += "\"ModuleTypeID\"=\"07a17523-a626-11d0-b11f-0020af27a837\"\r\n";
        text += std::string("\"ModuleLocation\"=\"") + entry.module + "\"\r\n";
        text += "\"CharSetEncodingID\"=\"1000\"\r\n";
    }
    return text;
}

namespace {

std::string Narrow(const Text& text) {
    std::string out;
    // Units beyond ASCII all become '?', a surrogate pair two of them, so views cannot tell such
    // texts apart.
    for (const OLECHAR unit : text) out += unit < 0x80 ? static_cast<char>(unit) : '?';
    return out;
}

void ViewOf(const std::string& registry, View& out) {
    // An absent key adds nothing, while a present but empty one still adds its "(key path)" line,
    // so the two differ in a view.
    if (!qortest::KeyExists(registry)) return;
    out[registry] = "(key path)";
    for (const std::string& name : qortest::SubkeyNames(registry)) {
        const std::string entry = registry + "\\" + name;
        out[entry] = "(subkey)";
        for (const char* value : {"ServiceObjectID", "ServiceObjectTypeID", "Profile", "ModuleTypeID", "ModuleLocation",
                                  "CharSetEncodingID"}) {
            if (const auto text = qortest::StoredText(entry, Ascii(value))) out[entry + "\\" + value] = Narrow(*text);
        }
    }
}

void Clear() {
    qorregtest::ClearRegistries();
    // A failed assertion leaves only this function; SetUp and TearDown still go on to the folders.
    ASSERT_EQ(ERROR_SUCCESS, qortest::DeleteRegistryTree(HKEY_LOCAL_MACHINE, kRecordKey));
}

}  // namespace

std::optional<std::string> RecordText() {
    // A missing record stays distinct from an empty one.
    const auto text = qortest::StoredText(kRecordKey, Ascii("Entries"));
    return text ? std::optional<std::string>(Narrow(*text)) : std::nullopt;
}

View TakeView() {
    View view;
    ViewOf(kManager, view);
    ViewOf(kObject, view);
    if (const auto record = RecordText()) view["(record)"] = *record;
    return view;
}

std::string Utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

void SyncTest::SetUp() {
    Clear();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
    std::filesystem::create_directories(packages_);
    std::filesystem::create_directories(administrator_);
}

void SyncTest::TearDown() {
    Clear();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

void SyncTest::Lay(const std::filesystem::path& folder, const Files& files) {
    // Removes files and empty folders; a folder with contents makes this throw.
    for (const auto& present : std::filesystem::directory_iterator(folder)) std::filesystem::remove(present.path());
    for (const auto& [name, text] : files) {
        // Binary, so that the "\r\n" of RegText reaches the file unchanged on every platform.
        std::ofstream out(folder / name, std::ios::binary);
        out << text;
    }
}

ProgramRun SyncTest::Sync() const { return Qorreg({"sync", Utf8(packages_), Utf8(administrator_)}); }

void SyncTest::PublishByHand() const {
    PutEntry(kManager, kHandSystem.key, EntryValues(kHandSystem.id, kHandSystem.type, kHandSystem.module));
    // EntryValues takes the profile by address, so it needs a named object.
    const Text profile = Ascii(kHandDocSpace.profile);
    PutEntry(kObject, kHandDocSpace.key, EntryValues(kHandDocSpace.id, kHandDocSpace.type, kHandDocSpace.module, &profile));
}

}  // namespace synctest
