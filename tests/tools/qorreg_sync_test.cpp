// qorreg sync, the real program, against a table of drop-in folders changed between two syncs:
// files added, changed, removed, broken, colliding; entries published by hand never touched; a
// second sync changes nothing. And entries a sync brought are what import would have written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "registry_tree.h"
#include "sync_fixture.h"

namespace {

using namespace synctest;
using namespace qorregtest;

// Replaces the first place alone, and what must be there: a text not found makes replace throw, so
// a changed entry text cannot quietly turn the case into one with a valid file.
std::string Replaced(std::string text, const std::string& what, const std::string& with) {
    text.replace(text.find(what), what.size(), with);
    return text;
}

// One row: files laid and synced, then changed and synced again. The expected results are for the
// second sync and the repeat after it; the first must succeed.
struct Change {
    const char* name;
    Files packagesBefore, administratorBefore;  // synced first
    Files packagesAfter, administratorAfter;
    // Runs between the two syncs, to change the registries behind sync's back; null when nothing
    // happens there.
    void (*between)();
    int status;
    std::vector<Entry> expected;  // beside the entries published by hand
    std::vector<std::string> said;  // on standard error
};

// Two ways to collide with the entry published by hand: the first has its key and identifier but
// another module, the second its identifier and type under a new key.
const Entry kHandSystemElsewhere{&kManager, kHandSystem.key, kHandSystem.id, kSystemType, "/other/hand.so"};
const Entry kHandSystemAgain{&kManager, "5e000000-0000-4000-8000-0000000000d1", kHandSystem.id, kSystemType, "/other/hand.so"};

// Read the third row so: a.reg brought two entries and b.reg one, then a.reg is gone, so
// kDocSpaceB alone is expected and the messages count 2 taken out and 1 as it is. In the row of
// two files bringing one entry, a.reg comes first by name, yet b.reg keeps the entry because it
// had brought it before.
std::vector<Change> Changes() {
    const std::string a = RegText({kSystemA, kDocSpaceA});
    return {
        {"a new file's entries are added", {}, {}, {{"a.reg", a}}, {}, nullptr, 0, {kSystemA, kDocSpaceA},
         {"a.reg: 2 entries added"}},
        {"a changed file's entries are written again, one it no longer brings taken out", {{"a.reg", a}}, {},
         {{"a.reg", RegText({kSystemAMoved})}}, {}, nullptr, 0, {kSystemAMoved},
         {"a.reg: 1 entry written again, 1 entry taken out"}},
        {"a removed file's entries are taken out", {{"a.reg", a}, {"b.reg", RegText({kDocSpaceB})}}, {},
         {{"b.reg", RegText({kDocSpaceB})}}, {}, nullptr, 0, {kDocSpaceB},
         {"a.reg (gone): 2 entries taken out", "b.reg: 1 entry as it is"}},
        {"a file that does not parse changes nothing and is named; the others are synced", {{"a.reg", a}}, {},
         {{"a.reg", RegText({kSystemAMoved}) + "\r\n[HKEY_LOCAL_MACHINE\\Software\r\n"}, {"b.reg", RegText({kDocSpaceB})}}, {},
         nullptr, 1, {kSystemA, kDocSpaceA, kDocSpaceB}, {"a.reg:11: ", "; this file changed nothing", "b.reg: 1 entry added"}},
        {"a file that does not validate changes nothing and is named", {{"a.reg", a}}, {},
         {{"a.reg", Replaced(RegText({kSystemAMoved}), "\"1000\"", "\"65001\"")}}, {}, nullptr, 1, {kSystemA, kDocSpaceA},
         {"a.reg:9: CharSetEncodingID is \"65001\"", "; this file changed nothing"}},
        {"an entry published by hand is not written over", {}, {}, {{"c.reg", RegText({kHandSystemElsewhere})}}, {}, nullptr, 1, {},
         {std::string("c.reg:3: entry ") + kHandSystem.key + " was published by hand, with other values"}},
        {"nor is one of the same identifier and type under another key", {}, {}, {{"c.reg", RegText({kHandSystemAgain})}}, {},
         nullptr, 1, {}, {std::string("c.reg:3: the system ") + kHandSystem.id + " was published by hand already"}},
        {"an entry published by hand just as a file brings it stays the hand's", {{"c.reg", RegText({kHandSystem})}}, {}, {}, {},
         nullptr, 0, {}, {}},
        {"of two files bringing one entry, the one that brought it keeps it", {{"b.reg", RegText({kDocSpaceB})}}, {},
         {{"a.reg", RegText({kDocSpaceBElsewhere})}, {"b.reg", RegText({kDocSpaceB})}}, {}, nullptr, 1, {kDocSpaceB},
         {std::string("a.reg:3: entry ") + kDocSpaceB.key + " is brought by b.reg already"}},
        {"the administrator's file takes the place of the package's of that name", {{"a.reg", a}}, {}, {{"a.reg", a}},
         {{"a.reg", RegText({kSystemAMoved})}}, nullptr, 0, {kSystemAMoved}, {"etc-registry.d", "a.reg: 1 entry written again"}},
        {"an entry sync brought and someone took out comes back", {{"a.reg", RegText({kSystemA})}}, {},
         {{"a.reg", RegText({kSystemA})}}, {},
         [] { ASSERT_EQ(ERROR_SUCCESS, qortest::DeleteRegistryTree(HKEY_LOCAL_MACHINE, (kManager + "\\" + kSystemA.key).c_str())); },
         0, {kSystemA}, {"a.reg: 1 entry added"}},
        {"other files of the folders are passed over", {}, {},
         {{"a.reg.dpkg-old", a}, {".b.reg", RegText({kDocSpaceB})}, {"notes.txt", "not a registry file"}}, {}, nullptr, 0, {}, {}},
    };
}

// Both registries holding the entries published by hand and these.
View Expected(const std::vector<Entry>& entries) {
    View view;
    for (const Entry& entry : entries) {
        const std::string at = *entry.registry + "\\" + entry.key;
        // Entries in one registry set this same marker again, which does no harm; a registry with
        // no entries has no line at all.
        view[*entry.registry] = "(key path)";
        view[at] = "(subkey)";
        view[at + "\\ServiceObjectID"] = entry.id;
        view[at + "\\ServiceObjectTypeID"] = entry.type;
        // An entry without a profile has no such value, rather than an empty one.
        if (entry.profile != nullptr) view[at + "\\Profile"] = entry.profile;
        view[at + "\\ModuleTypeID"] = "07a17523-a626-11d0-b11f-0020af27a837";
        view[at + "\\ModuleLocation"] = entry.module;
        view[at + "\\CharSetEncodingID"] = "1000";
    }
    return view;
}

// Takes the view by value, so the caller keeps the record for the later comparison. The record is
// sync's own bookkeeping and is not part of what Expected builds.
View WithoutRecord(View view) {
    view.erase("(record)");
    return view;
}

class SyncChanges : public SyncTest {};

TEST_F(SyncChanges, TheRegistriesHoldWhatTheFilesBringAndNothingElseChanges) {
    for (const Change& change : Changes()) {
        SCOPED_TRACE(change.name);
        // gtest has called SetUp once for the whole test; this call gives each row a fresh start.
        SetUp();
        PublishByHand();
        std::vector<Entry> all = change.expected;
        // The entries published by hand are expected in every row, unchanged, whatever the files
        // bring.
        all.push_back(kHandSystem);
        all.push_back(kHandDocSpace);
        const View expected = Expected(all);

        Lay(packages_, change.packagesBefore);
        Lay(administrator_, change.administratorBefore);
        const ProgramRun first = Sync();
        ASSERT_EQ(0, first.status) << first.errors;
        if (change.between != nullptr) change.between();
        Lay(packages_, change.packagesAfter);
        Lay(administrator_, change.administratorAfter);
        const ProgramRun run = Sync();
        // Status 1 does not mean that nothing was done: in the row with a file that does not
        // parse, b.reg's entry is still added.
        EXPECT_EQ(change.status, run.status) << run.errors;
        EXPECT_EQ("", run.output);
        for (const std::string& said : change.said) EXPECT_NE(std::string::npos, run.errors.find(said)) << run.errors;
        const View after = TakeView();
        EXPECT_EQ(expected, WithoutRecord(after));

        // Once more: nothing changes, and nothing is written.
        const ProgramRun again = Sync();
        EXPECT_EQ(change.status, again.status) << again.errors;
        // Compared with the record this time, so a change to its text would show too.
        EXPECT_EQ(after, TakeView());
        // These are the words with which sync reports a write; a row with a refused file still has
        // to end with the same status.
        for (const char* changed : {"added", "written again", "taken out"}) {
            EXPECT_EQ(std::string::npos, again.errors.find(changed)) << again.errors;
        }
    }
}

TEST_F(SyncChanges, NoFilesAndNoRecordWriteNothing) {
    const ProgramRun run = Sync();
    EXPECT_EQ(0, run.status) << run.errors;
    EXPECT_TRUE(TakeView().empty());
}

TEST_F(SyncChanges, AFolderThatIsAFileStopsTheSyncBeforeAnyChange) {
    Lay(packages_, {{"a.reg", RegText({kSystemA})}});
    ASSERT_EQ(0, Sync().status);
    const View before = TakeView();
    // With a.reg gone, a sync that took the unreadable folder for an empty one would remove its
    // entry, and the views would differ.
    Lay(packages_, {});
    std::filesystem::remove(administrator_);
    std::ofstream(administrator_) << "not a folder";
    const ProgramRun run = Sync();
    EXPECT_EQ(1, run.status);
    EXPECT_NE(std::string::npos, run.errors.find("cannot be read")) << run.errors;
    EXPECT_EQ(before, TakeView());
}

TEST_F(SyncChanges, ARecordThatIsNotSyncsOwnStopsTheSync) {
    // Text that sync did not write, put where it keeps its record; without a readable record it
    // could not tell its own entries from those published by hand.
    qortest::PutText(kRecordKey, Ascii("Entries"), Ascii("not a record\n"));
    Lay(packages_, {{"a.reg", RegText({kSystemA})}});
    const ProgramRun run = Sync();
    EXPECT_EQ(1, run.status);
    EXPECT_NE(std::string::npos, run.errors.find("is damaged; nothing was changed")) << run.errors;
    // Not even the key was created, though a.reg brings an entry for it.
    EXPECT_FALSE(qortest::KeyExists(kManager));
}

// Entries sync brought are the entries import writes from the same file: the example system
// works (check passes) and both registries export byte for byte the same.
TEST_F(SyncChanges, SyncedEntriesAreAsIfImported) {
    // This entry goes to the System Manager's registry and makes the second registry, the system's
    // own, reachable.
    const Entry system{&kManager, "5e000000-0000-4000-8000-0000000000e1", kExampleSystem, kSystemType, QOR_SAMPLE_FILE};
    const Entry docSpace{&kObject, "5e000000-0000-4000-8000-0000000000e2", "abcd4567-8901-2345-6789-122232425690", kDocSpaceType,
                         QOR_SERVICES_FILE, "a profile"};
    const std::string text = RegText({system, docSpace});
    Lay(packages_, {{"example.reg", text}});
    // Joins the exports of both registries; the second goes through the example system, so it
    // needs the system's entry in place.
    const auto exported = [] {
        std::string both;
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"export"}, std::vector<std::string>{"export", "--system", kExampleSystem}}) {
            const ProgramRun run = Qorreg(args);
            EXPECT_EQ(0, run.status) << run.errors;
            both += run.output;
        }
        return both;
    };

    ASSERT_EQ(0, Sync().status);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"check"}, std::vector<std::string>{"check", "--system", kExampleSystem}}) {
        const ProgramRun check = Qorreg(args);
        EXPECT_EQ(0, check.status) << check.errors;
    }
    const std::string synced = exported();

    qorregtest::ClearRegistries();
    const std::filesystem::path file = root_ / "example.reg";
    // The temporary stream closes at the end of the statement, so the file is whole before qorreg
    // reads it.
    std::ofstream(file, std::ios::binary) << text;
    const ProgramRun import = Qorreg({"import", Utf8(file)});
    ASSERT_EQ(0, import.status) << import.errors;
    EXPECT_EQ(synced, exported());
}

}  // namespace
