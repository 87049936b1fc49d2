// An import that did not finish, as a killed process leaves it: its record, some of its entries
// and one cut short. The next qorreg run, whatever its command, takes them out before anything
// else and says so; the record of an import still under way (its writers' lock held) is left to
// it. The state is made with qorreg's own pieces, then the real program meets it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "import_plan.h"
#include "import_record.h"
#include "qorreg_harness.h"
#include "reg_file.h"
#include "registry_write.h"
#include "writer_lock.h"

namespace {

using namespace qorregtest;


class UnfinishedImport : public ::testing::Test {
protected:
    void SetUp() override {
        ClearRegistries();
        std::ofstream(file_, std::ios::binary) << SystemsFile(kEntries);
    }
    void TearDown() override {
        ClearRegistries();
        std::error_code ignored;
        std::filesystem::remove(file_, ignored);
    }

    // What an import killed while writing entry `whole` leaves: its record, the entries before
    // that one whole, and that one with its first value only.
    void LeaveUnfinishedImport(size_t whole) {
        qorreg::RegFile file;
        ASSERT_FALSE(qorreg::ParseRegFile(SystemsFile(kEntries), file));
        std::vector<qorreg::ImportRegistry> plan;
        ASSERT_FALSE(qorreg::PlanImport(file, plan));
        ASSERT_EQ(1u, plan.size());
        qorreg::ImportRecord record;
        record.file = Name();
        record.levels = qorreg::MissingLevels(plan[0].path);
        for (const qorreg::ImportEntry& entry : plan[0].entries) record.entries.emplace_back(plan[0].path, entry.name);
        std::string problem;
        ASSERT_TRUE(qorreg::WriteRecord(record, 0, problem)) << problem;

        qorreg::ImportRegistry written = plan[0];
        written.entries.resize(whole);
        qorreg::ImportWriter writer;
        std::string failed;
        ASSERT_EQ(ERROR_SUCCESS, writer.Write(written, failed)) << failed;
        // Killed: nothing of the import's own runs after its last write.
        writer.Commit();
        PutEntry(kManager, SystemKey(static_cast<int>(whole)), {{"ServiceObjectID", Ascii("6f000000-0000-4000-8000-0000000000ff")}});
    }

    static size_t EntriesOfTheFile() { return SystemsPresent(kEntries); }

    std::string Name() const { return BuiltFile("qorreg-unfinished-import.reg"); }

    static constexpr int kEntries = 6;
    std::filesystem::path file_ = qortest::ProgramFolder() / "qorreg-unfinished-import.reg";
};

const std::string kUndone = " did not finish: the 4 entries it had written were taken out again, so none of its entries is in the registry";

struct NextRun {
    const char* name;
    std::vector<std::string> args;  // {file}: the import's own file
    int status;
    std::string then;  // standard error after the line about the import
};

const NextRun kNextRuns[] = {
    {"list", {"list"}, 0,
     "qorreg: nothing is installed: the System Manager's registry (HKEY_LOCAL_MACHINE\\" + kManager + ") does not exist yet\n"},
    {"list --json", {"list", "--json"}, 0,
     "qorreg: nothing is installed: the System Manager's registry (HKEY_LOCAL_MACHINE\\" + kManager + ") does not exist yet\n"},
    {"check", {"check"}, 0, "qorreg: check: nothing is installed in the System Manager's registry, so nothing is wrong with it\n"},
    {"export", {"export"}, 1, "qorreg: nothing to export: the System Manager's registry does not exist yet (nothing is installed)\n"},
    {"uninstall-example", {"uninstall-example"}, 0, "qorreg: the example system is not installed\n"},
    {"the same import again", {"import", "{file}"}, 0, "qorreg: imported 6 entries into the System Manager's registry\n"},
};

TEST_F(UnfinishedImport, TheNextRunOfAnyCommandTakesOutWhatItLeftAndSaysSo) {
    for (const NextRun& next : kNextRuns) {
        SCOPED_TRACE(next.name);
        ClearRegistries();
        const Snapshot before = TakeSnapshot();
        LeaveUnfinishedImport(3);
        ASSERT_EQ(4u, EntriesOfTheFile());

        std::vector<std::string> args;
        for (const std::string& arg : next.args) args.push_back(arg == "{file}" ? Name() : arg);
        const ProgramRun run = Qorreg(args);
        EXPECT_EQ(next.status, run.status);
        EXPECT_EQ("qorreg: the import of " + Name() + kUndone + "\n" + next.then, run.errors);
        if (next.args[0] == "import") {
            EXPECT_EQ(static_cast<size_t>(kEntries), EntriesOfTheFile());
            continue;
        }
        // The key path the import made goes with its entries: the registry is as it was before.
        EXPECT_EQ(before, TakeSnapshot());
        // Once undone, nothing is left to say.
        EXPECT_EQ(next.then, Qorreg(args).errors);
    }
}

TEST_F(UnfinishedImport, ARecordWhoseImportIsUnderWayIsLeftToIt) {
    LeaveUnfinishedImport(2);
    qorreg::WriterLock lock;
    std::string problem;
    ASSERT_EQ(qorreg::WriterLock::Attempt::Taken, lock.TryTake(problem)) << problem;
    // The import holds the lock until it is done: its entries are not another run's to take out.
    const ProgramRun meanwhile = Qorreg({"list", "--json"});
    EXPECT_EQ(0, meanwhile.status) << meanwhile.errors;
    EXPECT_EQ("", meanwhile.errors);
    EXPECT_EQ(3u, EntriesOfTheFile());

    lock.Release();
    const ProgramRun after = Qorreg({"list", "--json"});
    EXPECT_EQ(0, after.status);
    EXPECT_EQ("qorreg: the import of " + Name() +
                  " did not finish: the 3 entries it had written were taken out again, so none of its entries is in the registry\n"
                  "qorreg: nothing is installed: the System Manager's registry (HKEY_LOCAL_MACHINE\\" + kManager + ") does not exist yet\n",
              after.errors);
    EXPECT_EQ("[]\n", after.output);
    EXPECT_EQ(0u, EntriesOfTheFile());
}

TEST_F(UnfinishedImport, EntriesOfOthersBelowAKeyTheImportMadeStay) {
    LeaveUnfinishedImport(1);
    // Written by another program while the import was stopped: below the key path it made.
    const std::string other = "5e0000ff-0000-4000-8000-000000000000";
    PutEntry(kManager, other, EntryValues("6f0000ff-0000-4000-8000-000000000000", kSystemType, "other.so"));
    const ProgramRun run = Qorreg({"list", "--json"});
    EXPECT_EQ(0, run.status) << run.errors;
    EXPECT_EQ(0u, EntriesOfTheFile());
    EXPECT_EQ(std::vector<std::string>{other}, qortest::SubkeyNames(kManager));
}

}  // namespace
