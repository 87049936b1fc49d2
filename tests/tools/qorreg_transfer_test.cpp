// qorreg export and import, the real program: an installation exported, taken out and imported
// again is the same installation, byte for byte in its files; an import that cannot be whole
// writes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "qorreg_harness.h"
#include "registry_write.h"

namespace {

using namespace qorregtest;

// Binary mode keeps carriage returns and zero bytes as they are on disk. A file that cannot be
// opened gives an empty text instead of an error, which is why the tests assert the export's
// status before they compare contents.
std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every key of a registry, as list --json gives them.
std::vector<std::string> Keys(const std::vector<std::string>& listArgs) {
    // The extra arguments go after the command, so an empty list asks for the System Manager's
    // registry and {"--system", id} for that system's own.
    std::vector<std::string> args{"list", "--json"};
    args.insert(args.end(), listArgs.begin(), listArgs.end());
    const ProgramRun run = Qorreg(args);
    // EXPECT and not ASSERT, because an ASSERT returns without a value and so compiles only in a
    // void function. After a failed run the function still returns whatever keys the output held.
    EXPECT_EQ(0, run.status) << run.errors;
    std::vector<std::string> keys;
    // Bound to the exact layout of the JSON, one space after the colon and lower-case digits. A
    // change to either would give an empty list rather than an error.
    const std::regex key("\"key\": \"([0-9a-f-]{36})\"");
    for (auto it = std::sregex_iterator(run.output.begin(), run.output.end(), key); it != std::sregex_iterator(); ++it) {
        keys.push_back((*it)[1]);
    }
    return keys;
}

class Transfer : public ::testing::Test {
protected:
    // Clearing before as well as after a test keeps entries left by an interrupted run out of the
    // snapshots and the counted imports.
    void SetUp() override {
        ClearRegistries();
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override {
        ClearRegistries();
        // With an error code the removal reports failure by value instead of throwing, so a file
        // still held open does not turn the clean-up into a test failure.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    // The path as UTF-8 bytes, copied unit by unit because u8string may return a string of
    // char8_t, which does not convert to std::string.
    std::string File(const char* name) const {
        const std::u8string path = (folder_ / name).u8string();
        return std::string(path.begin(), path.end());
    }
    std::filesystem::path folder_ = qortest::ProgramFolder() / "qorreg-transfer-test";
};

// The example and entries whose texts hold what the format has to escape or encode.
void InstallSomething() {
    // A failed ASSERT in here leaves only this helper; the calling test goes on with whatever was
    // installed.
    const ProgramRun install = Qorreg({"install-example"});
    ASSERT_EQ(0, install.status) << install.errors;
    // The sum sign (U+2211) has no Windows-1252 byte, so this entry belongs in the example
    // system's registry, which is exported only in the newer format. In the System Manager's
    // registry it would make the --regedit4 export below fail.
    ASSERT_FALSE(Publish({"--system", kExampleSystem, "--type", "docspace", "--location", "caf\xC3\xA9/\xE6\xA8\xA1.so", "--profile",
                          "na\xC3\xAFve \"quoted\" back\\slash \xE2\x88\x91 \xF0\x9F\x98\x80"}).empty());
    // The format is one line per value, so this line feed has to come back from an escape.
    ASSERT_FALSE(Publish({"--system", kExampleSystem, "--type", "docspace", "--location", "lib.so", "--profile", "two\nlines"}).empty());
    // Without --system it goes into the System Manager's registry, beside the example's own entry.
    // The tests below count on exactly these two there.
    ASSERT_FALSE(Publish({"--type", "system", "--location", "other.so", "--profile", ""}).empty());
}

TEST_F(Transfer, ExportUnpublishEverythingImportAndExportAgainGivesTheSameText) {
    InstallSomething();
    const Snapshot installed = TakeSnapshot();
    const std::vector<std::string> system{"--system", kExampleSystem};
    ASSERT_EQ(0, Qorreg({"export", File("manager.reg")}).status);
    ASSERT_EQ(0, Qorreg({"export", "--system", kExampleSystem, File("system.reg")}).status);
    ASSERT_EQ(0, Qorreg({"export", "--regedit4", File("manager4.reg")}).status);
    const std::string manager = ReadAll(folder_ / "manager.reg");
    EXPECT_EQ(0u, manager.rfind("\xFF\xFEW\0i\0n\0", 0)) << "UTF-16LE with a byte-order mark";
    // rfind with position 0 can match only at the start, so a result of 0 means the file begins
    // with this text. The older format has no byte-order mark before its header.
    EXPECT_EQ(0u, ReadAll(folder_ / "manager4.reg").rfind("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\QOR\\", 0));

    // The system's own entries first: they are reached through the system.
    for (const std::string& key : Keys(system)) ASSERT_EQ(0, Qorreg({"unpublish", "--system", kExampleSystem, key}).status);
    // The range is evaluated once, so the list is complete before the first entry is taken out and
    // does not shift under the loop.
    for (const std::string& key : Keys({})) ASSERT_EQ(0, Qorreg({"unpublish", key}).status);
    EXPECT_TRUE(Keys({}).empty());

    const ProgramRun imported = Qorreg({"import", File("manager.reg")});
    ASSERT_EQ(0, imported.status) << imported.errors;
    // The report goes to standard error even on success. It counts two because the document spaces
    // are in the system's own file, imported next.
    EXPECT_EQ("qorreg: imported 2 entries into the System Manager's registry\n", imported.errors);
    ASSERT_EQ(0, Qorreg({"import", File("system.reg")}).status);
    EXPECT_EQ(installed, TakeSnapshot());

    ASSERT_EQ(0, Qorreg({"export", File("manager-again.reg")}).status);
    ASSERT_EQ(0, Qorreg({"export", "--system", kExampleSystem, File("system-again.reg")}).status);
    // Equal bytes need more than equal values: an entry's key is written in its section line, so
    // the import must also keep the keys, and the export must put the entries in the same order.
    EXPECT_EQ(manager, ReadAll(folder_ / "manager-again.reg"));
    EXPECT_EQ(ReadAll(folder_ / "system.reg"), ReadAll(folder_ / "system-again.reg"));

    // The older format of the same entries, imported into a registry without them.
    ClearRegistries();
    ASSERT_EQ(0, Qorreg({"import", File("manager4.reg")}).status);
    ASSERT_EQ(0, Qorreg({"export", "--regedit4", File("manager4-again.reg")}).status);
    EXPECT_EQ(ReadAll(folder_ / "manager4.reg"), ReadAll(folder_ / "manager4-again.reg"));
}

// A translated line end would damage everything after it: the line feed 0A 00 would become 0D 0A
// 00, and each later UTF-16 unit would be read one byte off.
TEST_F(Transfer, ExportToStandardOutputIsTheFilesBytes) {
    InstallSomething();
    ASSERT_EQ(0, Qorreg({"export", "--system", kExampleSystem, File("system.reg")}).status);
    const ProgramRun run = qortest::RunProgram(qortest::ProgramFolder() / QOR_REG_FILE, {"export", "--system", kExampleSystem},
                                               qortest::StdoutTo::File, qortest::StderrTo::Capture);
    ASSERT_EQ(0, run.status) << run.errors;
    // Standard output is binary: no line end of the UTF-16 text is translated.
    EXPECT_EQ(ReadAll(folder_ / "system.reg"), run.output);
}

TEST_F(Transfer, ImportingWhatIsThereAlreadyChangesNothing) {
    InstallSomething();
    ASSERT_EQ(0, Qorreg({"export", File("manager.reg")}).status);
    const Snapshot before = TakeSnapshot();
    const ProgramRun again = Qorreg({"import", File("manager.reg")});
    ASSERT_EQ(0, again.status) << again.errors;
    // An identical entry under the same key is no clash: it is counted as present, and the run
    // still succeeds with 0 + 2 entries accounted for.
    EXPECT_EQ("qorreg: imported 0 entries into the System Manager's registry (2 present already)\n", again.errors);
    EXPECT_EQ(before, TakeSnapshot());
}

TEST_F(Transfer, AnImportWithOneClashingEntryWritesNoneOfTheOthers) {
    InstallSomething();
    ASSERT_EQ(0, Qorreg({"export", "--system", kExampleSystem, File("system.reg")}).status);
    // Take the example out, then make one of its document spaces another entry's.
    ASSERT_EQ(0, Qorreg({"uninstall-example"}).status);
    // Publishes the bare system again under its old identifier, so that --system below has a
    // system to find while the exported entries are still absent.
    ASSERT_EQ(0, Qorreg({"publish", "--type", "system", "--location", QOR_SAMPLE_FILE, "--id", kExampleSystem}).status);
    ASSERT_FALSE(Publish({"--system", kExampleSystem, "--type", "docspace", "--location", "mine.so", "--id",
                          "abcd4567-8901-2345-6789-122232425692"}).empty());
    // Taken after the clash is set up, so any entry of the file written before the clash was
    // noticed would show as a difference.
    const Snapshot before = TakeSnapshot();
    const ProgramRun run = Qorreg({"import", File("system.reg")});
    EXPECT_EQ(1, run.status);
    EXPECT_NE(std::string::npos, run.errors.find("has the docspace abcd4567-8901-2345-6789-122232425692 already")) << run.errors;
    EXPECT_NE(std::string::npos, run.errors.find("; nothing was imported\n")) << run.errors;
    EXPECT_EQ(1u, Lines(run.errors).size());
    EXPECT_EQ(before, TakeSnapshot());
}

TEST_F(Transfer, AnExportThatCannotBeWholeWritesNoFile) {
    PutEntry(kManager, "5e000000-0000-4000-8000-000000000001",
             EntryValues(kExampleSystem, kSystemType, "m.so"));
    const Text profile = {0x2211};  // no Windows-1252 byte
    // The entry that cannot be converted comes second, after one that can, so an export that wrote
    // as it went would leave a partial file.
    PutEntry(kManager, "5e000000-0000-4000-8000-000000000002",
             EntryValues("5e000000-0000-4000-8000-0000000000f2", kSystemType, "m.so", &profile));
    const ProgramRun older = Qorreg({"export", "--regedit4", File("x.reg")});
    EXPECT_EQ(1, older.status);
    EXPECT_EQ(1u, Lines(older.errors).size()) << older.errors;
    EXPECT_NE(std::string::npos, older.errors.find("Windows-1252")) << older.errors;

    const DWORD number = 1;
    // REG_DWORD is registry type 4, the number in the message below. This export uses the newer
    // format, which can hold U+2211, so the second entry is not what stops it.
    qortest::PutRawValue(kManager + "\\5e000000-0000-4000-8000-000000000001", Ascii("Profile"), REG_DWORD, &number, sizeof number);
    const ProgramRun typed = Qorreg({"export", File("x.reg")});
    EXPECT_EQ(1, typed.status);
    EXPECT_EQ("qorreg: cannot export entry 5e000000-0000-4000-8000-000000000001: its Profile is not text (registry type 4); qorreg "
              "check names what is wrong\n",
              typed.errors);
    EXPECT_FALSE(std::filesystem::exists(folder_ / "x.reg"));
    // An empty folder rules out more than x.reg: a temporary file left under another name would be
    // found too.
    EXPECT_TRUE(std::filesystem::is_empty(folder_));
}

// The writer itself, when the platform refuses an entry midway: what it wrote goes again, the
// registry's key path included when the import made it.
TEST_F(Transfer, AWriteRefusedMidwayTakesOutWhatTheImportWrote) {
    qorreg::ImportRegistry plan{QOR_SYSTEM_MANAGER_REGISTRY_KEY, "the System Manager's registry", {}};
    qorreg::ImportEntry good;
    good.name = "5e000000-0000-4000-8000-000000000001";
    // The writer stores values as they come; "v" is no GUID, and the entry is still written.
    // Checking them is the work of PlanImport, which this test passes by.
    for (int i = 0; i < qorreg::kEntryValueCount; ++i) good.values[i] = qorreg::Widen("v");
    qorreg::ImportEntry refused = good;
    refused.name = std::string(300, 'n');  // longer than any key name the platform takes
    // The good entry has to come first, or the refusal would come before there was anything to
    // take out.
    plan.entries = {good, refused};
    {
        // The inner block ends the writer's life without a Commit. The undoing happens there and
        // not in Write, which is why the good entry still exists just after the refusal.
        qorreg::ImportWriter writer;
        std::string failed;
        EXPECT_NE(ERROR_SUCCESS, writer.Write(plan, failed));
        EXPECT_EQ("entry " + refused.name, failed);
        EXPECT_TRUE(qortest::KeyExists(kManager + "\\" + good.name)) << "written before the refusal";
    }
    EXPECT_FALSE(qortest::KeyExists(kManager));
    EXPECT_TRUE(TakeSnapshot().empty());

    // Committed, it stays.
    plan.entries = {good};
    qorreg::ImportWriter writer;
    std::string failed;
    ASSERT_EQ(ERROR_SUCCESS, writer.Write(plan, failed));
    // Commit has to come before the writer goes out of scope, or its entry would be taken out
    // again. The fixture's TearDown then clears what stays.
    writer.Commit();
}

}  // namespace
