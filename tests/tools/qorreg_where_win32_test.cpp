// qorreg where and --registry on Windows: the registry is the platform's, in the view of the
// program's width, and there is no store file to choose.
#include <gtest/gtest.h>

#include "qorreg_harness.h"

namespace {

using namespace qorregtest;

TEST(StoreChoice, WhereNamesThePlatformsRegistryAndItsView) {
    const ProgramRun run = Qorreg({"where"});
    ASSERT_EQ(0, run.status) << run.errors;
    const std::vector<std::string> lines = Lines(run.output);
    ASSERT_EQ(2u, lines.size()) << run.output;
    EXPECT_EQ("HKEY_LOCAL_MACHINE", lines[0]);
    // The test is of qorreg's own width.
    const char* view = sizeof(void*) == 8 ? "the 64-bit view" : "32-bit";
    EXPECT_NE(std::string::npos, lines[1].find("the platform's registry")) << lines[1];
    EXPECT_NE(std::string::npos, lines[1].find(view)) << lines[1];
}

TEST(StoreChoice, ThereIsNoStoreFileToChoose) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--registry", "x.db", "list"},
                                                 std::vector<std::string>{"list", "--registry=x.db"}}) {
        const ProgramRun run = Qorreg(args);
        EXPECT_EQ(2, run.status);
        EXPECT_NE(std::string::npos, run.errors.find("the registry is the platform's own")) << run.errors;
        EXPECT_EQ("", run.output);
    }
}

}  // namespace
