// The store when none is chosen: the machine's, one file that every user reads and only the
// superuser writes, its folder and log beside it readable by everyone; a store of one's own stays
// private; a store left at the former per-user default is named once and left where it is. This
// binary's platform library keeps the machine's store in a temporary folder. A store is chosen
// once per process, so each step runs in a child process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "qor/platform.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr char kChildMarker[] = "QOR_MACHINE_STORE_TEST_CHILD";
constexpr char kKey[] = "Software\\QOR Tests\\Machine";
const fs::path kMachine = QOR_TEST_MACHINE_REGISTRY;
// The machine store's folders, all made by the platform layer.
const fs::path kMachineRoot = QOR_TEST_MACHINE_ROOT;

using Environment = std::map<std::string, std::optional<std::string>>;  // nullopt: unset

struct ChildRun {
    int status = -1;
    std::string errors;
};

// Runs Child.<name> of this binary with the environment changed as given.
ChildRun RunInChild(const std::string& name, const Environment& changes) {
    std::map<std::string, std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (const size_t equals = text.find('='); equals != std::string::npos) env[text.substr(0, equals)] = text.substr(equals + 1);
    }
    env.erase("QOR_REGISTRY");
    for (const auto& [key, value] : changes) {
        if (value) env[key] = *value;
        else env.erase(key);
    }
    env[kChildMarker] = "1";
    std::vector<std::string> texts;
    for (const auto& [key, value] : env) texts.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (std::string& text : texts) envp.push_back(text.data());
    envp.push_back(nullptr);

    const fs::path errors = fs::temp_directory_path() / ("qor-machine-store-" + std::to_string(getpid()) + ".stderr");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string program = "/proc/self/exe";
    std::string filter = "--gtest_filter=Child." + name;
    char* argv[] = {program.data(), filter.data(), nullptr};
    ChildRun run;
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) == 0) {
        int status = 0;
        if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    std::ifstream in(errors);
    std::ostringstream text;
    text << in.rdbuf();
    run.errors = text.str();
    fs::remove(errors);
    return run;
}

bool InChild() { return std::getenv(kChildMarker) != nullptr; }

#define ONLY_IN_CHILD() \
    if (!InChild()) GTEST_SKIP() << "a step of another case, run in a process of its own"

mode_t Mode(const fs::path& path) {
    struct stat info{};
    if (stat(path.c_str(), &info) != 0) return static_cast<mode_t>(-1);
    return info.st_mode & 07777;
}

std::string Bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

size_t Count(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

// ---- steps run in child processes -----------------------------------------------------------

TEST(Child, Write) {
    ONLY_IN_CHILD();
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
    EXPECT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "Value", 0, REG_SZ, reinterpret_cast<const BYTE*>("written"), 8));
    RegCloseKey(key);
}

// Reads twice, as two calls of a program would; the key is not there.
TEST(Child, ReadNothing) {
    ONLY_IN_CHILD();
    for (int i = 0; i < 2; ++i) {
        HKEY key = nullptr;
        EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &key));
    }
}

// Another user than the store's owner reads what was written, and may not write.
TEST(Child, AsAnotherUser) {
    ONLY_IN_CHILD();
    ASSERT_EQ(0, setresgid(65534, 65534, 65534));
    ASSERT_EQ(0, setresuid(65534, 65534, 65534));
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &key));
    char text[16] = {};
    DWORD size = sizeof text;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "Value", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size));
    EXPECT_STREQ("written", text);
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegSetValueExA(key, "Value", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2));
    RegCloseKey(key);
    HKEY made = nullptr;
    EXPECT_EQ(ERROR_ACCESS_DENIED,
              RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\QOR Tests\\Other", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &made, nullptr));
}

// A write where the machine's store would be made, in a folder someone else made in advance: it
// is refused with the line saying whose the folder is.
TEST(Child, WriteRefusedForTheFolder) {
    ONLY_IN_CHILD();
    HKEY key = nullptr;
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
    char line[1024] = {};
    QorRegistryStoreProblem(line, sizeof line);
    EXPECT_NE(std::string::npos, std::string(line).find("belongs to user nobody (uid 65534), not to you or root")) << line;
}

// ---- the cases ------------------------------------------------------------------------------

class MachineStore : public testing::Test {
protected:
    void SetUp() override {
        Fresh();
        char pattern[] = "/tmp/qor-machine-case-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        folder_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(kMachineRoot, ignored);
        fs::remove_all(folder_, ignored);
    }
    // No machine's store yet.
    static void Fresh() {
        std::error_code ignored;
        fs::remove_all(kMachineRoot, ignored);
    }
    fs::path folder_;
};

TEST_F(MachineStore, WithoutAStoreChosenItIsTheMachinesThatEveryUserReads) {
    for (const std::optional<std::string>& named : {std::optional<std::string>(), std::optional<std::string>("")}) {
        SCOPED_TRACE(named ? "QOR_REGISTRY empty" : "QOR_REGISTRY unset");
        Fresh();
        const ChildRun run = RunInChild("Write", {{"QOR_REGISTRY", named}, {"HOME", folder_.string()}});
        ASSERT_EQ(0, run.status) << run.errors;
        EXPECT_EQ("", run.errors);
        // Every folder made on the way, the store, and its log and index beside it.
        for (fs::path at = kMachine.parent_path(); at != kMachineRoot.parent_path(); at = at.parent_path()) {
            EXPECT_EQ(0755u, Mode(at)) << at;
        }
        for (const char* suffix : {"", "-wal", "-shm"}) EXPECT_EQ(0644u, Mode(kMachine.string() + suffix)) << suffix;
        if (geteuid() != 0) {
            GTEST_SKIP() << "reading as another user needs the superuser to become one";
        }
        const ChildRun other = RunInChild("AsAnotherUser", {{"QOR_REGISTRY", named}, {"HOME", folder_.string()}});
        EXPECT_EQ(0, other.status) << other.errors;
    }
}

TEST_F(MachineStore, AFolderAnotherUserMadeInAdvanceIsNotUsed) {
    if (geteuid() != 0) GTEST_SKIP() << "giving the folder to another user needs the superuser";
    const fs::path folder = kMachine.parent_path();
    fs::create_directories(folder);
    ASSERT_EQ(0, chown(folder.c_str(), 65534, 65534));
    const ChildRun run = RunInChild("WriteRefusedForTheFolder", {{"QOR_REGISTRY", std::nullopt}, {"HOME", folder_.string()}});
    EXPECT_EQ(0, run.status) << run.errors;
    EXPECT_TRUE(fs::is_empty(folder)) << "something was made in another user's folder";
}

TEST_F(MachineStore, AStoreOfOnesOwnStaysPrivateAndTheMachinesIsNotMade) {
    const fs::path own = folder_ / "own" / "registry.db";
    const ChildRun run = RunInChild("Write", {{"QOR_REGISTRY", own.string()}});
    ASSERT_EQ(0, run.status) << run.errors;
    EXPECT_EQ(0600u, Mode(own));
    EXPECT_EQ(0700u, Mode(own.parent_path()));
    EXPECT_FALSE(fs::exists(kMachineRoot));
}

// A store where the former default put it: named once a process, with the way to carry it over,
// and left where it is; the machine's store does not take its entries.
TEST_F(MachineStore, AStoreAtTheFormerDefaultIsNamedOnceAndLeftAsItIs) {
    struct Former {
        const char* name;
        std::optional<std::string> state;  // XDG_STATE_HOME below the row's folder, or as given
        const char* below;                 // the store's place below the row's folder
    };
    const Former formers[] = {
        {"below the state folder", "state", "state/qor/registry.db"},
        {"below the home folder", std::nullopt, "home/.local/state/qor/registry.db"},
        {"below the home folder, the state folder relative", "", "home/.local/state/qor/registry.db"},
    };
    int row = 0;
    for (const Former& former : formers) {
        SCOPED_TRACE(former.name);
        const fs::path base = folder_ / std::to_string(++row);
        std::optional<std::string> state = former.state;
        if (state) *state = state->empty() ? "relative/state" : (base / *state).string();
        const Environment unchosen{{"XDG_STATE_HOME", state}, {"HOME", (base / "home").string()}};
        const fs::path store = base / former.below;
        ASSERT_EQ(0, RunInChild("Write", {{"QOR_REGISTRY", store.string()}}).status);
        const std::string bytes = Bytes(store);

        const ChildRun run = RunInChild("ReadNothing", unchosen);
        EXPECT_EQ(0, run.status) << run.errors;
        EXPECT_EQ(1u, Count(run.errors, "a registry of your own from before is still at " + store.string())) << run.errors;
        EXPECT_NE(std::string::npos, run.errors.find("qorreg --registry " + store.string() + " export")) << run.errors;
        EXPECT_NE(std::string::npos, run.errors.find("qorreg import")) << run.errors;
        EXPECT_NE(std::string::npos, run.errors.find(kMachine.string())) << run.errors;
        EXPECT_EQ(bytes, Bytes(store));

        // Nothing is said when a store is chosen.
        Environment chosen = unchosen;
        chosen["QOR_REGISTRY"] = (base / "chosen.db").string();
        const ChildRun quiet = RunInChild("ReadNothing", chosen);
        EXPECT_EQ(0, quiet.status) << quiet.errors;
        EXPECT_EQ("", quiet.errors);
    }
    // Nor when there is no former store.
    const ChildRun none = RunInChild("ReadNothing", {{"XDG_STATE_HOME", std::nullopt}, {"HOME", folder_.string()}});
    EXPECT_EQ(0, none.status) << none.errors;
    EXPECT_EQ("", none.errors);
}

}  // namespace
