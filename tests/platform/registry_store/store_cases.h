// The registry emulation's own side: the store file, the processes and threads sharing it,
// the handle table, and the choices it makes where the platform would crash or is laxer than
// documented. A store is chosen once per process, so each case that needs a store of its own
// runs a case of this binary in a child process pointed at it.
// This header holds what the cases of every concept share: the child processes and forked
// children they run their steps in, the store every concept starts from, and the fixture of a
// folder of its own; the cases stand in the files beside it, one concept each.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <system_error>

#include "file_tree.h"
#include "qor/platform.h"
#include "registry_tree.h"

namespace qortest::store {

namespace fs = std::filesystem;
using qortest::Contents;
using qortest::DeleteRegistryTree;
using qortest::Names;
using qortest::Tree;

constexpr char kPopulated[] = "Software\\QOR Tests\\Store\\Populated";
constexpr char kMade[] = "Software\\QOR Tests\\Store\\Made";
constexpr size_t kMuchBytes = 1000;
constexpr uid_t kUnprivileged = 65534;

using Environment = std::map<std::string, std::optional<std::string>>;  // nullopt: unset

// Runs InChildProcess.<name> of this binary with the environment changed as given; the
// child's exit status (0 when its case passed).
int RunInChild(const std::string& name, const Environment& changes);

bool InChild();

#define ONLY_IN_CHILD() \
    if (!InChild()) GTEST_SKIP() << "a step of another case, run in a process of its own"

mode_t Mode(const fs::path& path);

// A folder of its own for each case, removed afterwards.
class StoreFiles : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qor-store-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        folder_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        for (const auto& entry : fs::recursive_directory_iterator(folder_, ignored)) {
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
        fs::remove_all(folder_, ignored);
    }
    // A store filled by a child process, which closed it on exit.
    fs::path PopulatedStore(const std::string& name) {
        const fs::path store = folder_ / name;
        EXPECT_EQ(0, RunInChild("Populate", {{"QOR_REGISTRY", store.string()}}));
        return store;
    }

    fs::path folder_;
};

// What Populate left.
void ExpectPopulated();

bool Superuser();

// The reader's side of a case; empty when it passed, else what went wrong. Runs in a forked
// child, so it reports instead of asserting. pause() hands control to the parent's meanwhile.
using ReaderSteps = std::function<std::string(const std::function<void()>& pause)>;

// Reads what Populate (or Rewrite) left; empty when it is expected.
std::string ReadsValue(const std::string& expected);

// Where and as whom a forked child's steps run.
struct ForkSetup {
    std::optional<std::string> store;  // QOR_REGISTRY; nullopt: unset
    Environment environment;           // further changes of the environment
    fs::path folder;                   // the working folder; empty: this process's
    bool asOtherUser = false;          // as the unprivileged user (when this is the superuser)
};

// Runs steps in a forked child of that setting: empty when they passed, else what went wrong.
// pause() hands control to meanwhile, in this process, until it returns.
std::string RunForked(const ForkSetup& setup, const ReaderSteps& steps, const std::function<void()>& meanwhile = {});

std::string StoreProblem();

// Every kind of read of a registry with nothing installed, and the calls that would write but
// find nothing to change; empty when each answers as on a machine where nothing was installed.
std::string ReadsAnEmptyRegistry();

// Writes a key and reads it back in the same process; empty when the write gave expected and,
// done, is seen.
std::string WritesAndReadsBack(LONG expected);

}  // namespace qortest::store
