// Several qorreg processes at once, publishing one service: their check and write take turns,
// so one publishes and every other is refused with the message of a service published already.
#include <gtest/gtest.h>

#include "qorreg_harness.h"
#include "qorreg_processes.h"

namespace {

using namespace qorregtest;

class AtOnce : public ::testing::Test {
protected:
    void SetUp() override { ClearRegistries(); }
    void TearDown() override { ClearRegistries(); }
};

TEST_F(AtOnce, PublishersOfOneIdentifierLeaveOneEntryAndTheOthersAreRefused) {
    // Whether the processes really meet depends on how they are scheduled, so a single round would
    // show little.
    constexpr int kRounds = 3;
    constexpr int kPublishers = 8;
    const std::string id = "5e000000-0000-4000-8000-0000000000aa";
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Without this, the entry of the round before would make every publisher of the next one
        // fail.
        ClearRegistries();
        std::vector<std::unique_ptr<QorregProcess>> publishers;
        for (int i = 0; i < kPublishers; ++i) {
            // The module differs for each publisher, so the identifier alone makes them clash, and
            // the number in the name ties a warning to its process.
            publishers.push_back(std::make_unique<QorregProcess>(std::vector<std::string>{
                "publish", "--type", "system", "--location", "m" + std::to_string(i) + ".so", "--id", id}));
            ASSERT_TRUE(publishers.back()->Started());
        }
        std::vector<ProgramRun> runs;
        // A loop of its own, after the last start: finishing each process before starting the next
        // would run them one by one. The order is kept, so runs[i] belongs to publisher i.
        for (auto& publisher : publishers) runs.push_back(publisher->Finish());

        const std::vector<std::string> entries = qortest::SubkeyNames(kManager);
        // Ends the test unless there is exactly one entry, since the messages below are built from
        // entries[0].
        ASSERT_EQ(1u, entries.size());
        int published = 0;
        for (size_t i = 0; i < runs.size(); ++i) {
            const ProgramRun& run = runs[i];
            if (run.status == 0) {
                ++published;
                EXPECT_EQ(entries[0] + "\n", run.output);
                // The publisher's module is nowhere: it is published all the same, with a warning.
                const std::string module = "m" + std::to_string(i) + ".so";
                EXPECT_EQ("qorreg: warning: module " + module + " does not load: " + MissingFileReason(module) +
                              "; the entry is published all the same, and the system loads the module when a client connects it\n",
                          run.errors);
                continue;
            }
            EXPECT_EQ(1, run.status);
            // A refused publisher names the winner's key, so it must have seen the finished entry.
            EXPECT_EQ("qorreg: cannot publish: the System Manager's registry has the system " + id + " already (entry " + entries[0] +
                          "); unpublish it first\n",
                      run.errors);
        }
        EXPECT_EQ(1, published);
    }
}

// Unlike publish, install-example succeeds in each of the four processes, though the entries are
// there just once.
TEST_F(AtOnce, InstallationsOfTheExampleLeaveOneOfEachOfItsEntries) {
    std::vector<std::unique_ptr<QorregProcess>> installers;
    for (int i = 0; i < 4; ++i) {
        installers.push_back(std::make_unique<QorregProcess>(std::vector<std::string>{"install-example"}));
        ASSERT_TRUE(installers.back()->Started());
    }
    for (auto& installer : installers) {
        const ProgramRun run = installer->Finish();
        EXPECT_EQ(0, run.status) << run.errors;
    }
    EXPECT_EQ(1u, qortest::SubkeyNames(kManager).size());
    // Four entries for one installation, the number that check's summary of the system's registry
    // expects too; a second set would make more.
    EXPECT_EQ(4u, qortest::SubkeyNames(kObject).size());
}

}  // namespace
