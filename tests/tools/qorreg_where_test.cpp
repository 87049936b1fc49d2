// qorreg where and --registry, natively: the store in use named, a store given with --registry
// (before the command or after it, relative or not) used for that run instead of QOR_REGISTRY's,
// and nothing written to the other.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "qorreg_harness.h"

namespace {

namespace fs = std::filesystem;
using namespace qorregtest;

class StoreChoice : public ::testing::Test {
protected:
    void SetUp() override {
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    fs::path folder_ = qortest::ProgramFolder() / "qorreg-where-test";
};

TEST_F(StoreChoice, WhereNamesTheStoreInUse) {
    const std::string own = (folder_ / "own.db").string();
    struct Row {
        std::vector<std::string> args;
        std::string store;  // the first line
        const char* what;   // in the second
    };
    const std::string environment = std::getenv("QOR_REGISTRY");
    const Row rows[] = {
        {{"where"}, environment, "chosen with QOR_REGISTRY"},
        {{"--registry", own, "where"}, own, "chosen with --registry"},
        {{"where", "--registry=" + own}, own, "chosen with --registry"},
        {{"--registry", (fs::relative(folder_) / "." / "own.db").string(), "where"}, own, "chosen with --registry"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args.back());
        const ProgramRun run = Qorreg(row.args);
        ASSERT_EQ(0, run.status) << run.errors;
        const std::vector<std::string> lines = Lines(run.output);
        ASSERT_EQ(2u, lines.size()) << run.output;
        EXPECT_EQ(row.store, lines[0]);
        EXPECT_NE(std::string::npos, lines[1].find(row.what)) << lines[1];
    }
    const ProgramRun empty = Qorreg({"where", "--registry="});
    EXPECT_EQ(2, empty.status);
    EXPECT_NE(std::string::npos, empty.errors.find("--registry needs the store file's name")) << empty.errors;
}

TEST_F(StoreChoice, TheRegistryOptionChoosesTheStoreOfTheRun) {
    ClearRegistries();
    const std::string own = (folder_ / "own.db").string();
    const std::string key = Publish({"--type", "system", "--location", "mine.so", "--registry", own});
    ASSERT_FALSE(key.empty());
    EXPECT_TRUE(fs::exists(own));
    const ProgramRun there = Qorreg({"--registry", own, "list"});
    EXPECT_EQ(0, there.status) << there.errors;
    EXPECT_NE(std::string::npos, there.output.find(key)) << there.output;
    // QOR_REGISTRY's store was not written.
    const ProgramRun here = Qorreg({"list"});
    EXPECT_EQ(std::string::npos, here.output.find(key)) << here.output;
}

}  // namespace
