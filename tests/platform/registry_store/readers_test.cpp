// Readers that may not write beside the store: other users of a machine-wide store, stores in
// folders that may not be written, stores without their log files.
#include "store_cases.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>

#include <cerrno>

namespace {

using namespace qortest::store;

// Who reads the stores of these cases: an unprivileged user when the tests run as the superuser
// (as in CI), whom no permission bit spares; else the user running them.
uid_t ReaderUid() { return Superuser() ? kUnprivileged : geteuid(); }
gid_t ReaderGid() { return Superuser() ? kUnprivileged : getegid(); }

// Hands a file or folder to the reader, as if the reader had made it.
void GiveToReader(const fs::path& path) {
    if (!Superuser()) return;
    ASSERT_EQ(0, lchown(path.c_str(), ReaderUid(), ReaderGid())) << path;
}

// Runs steps in a forked child as the reader, its registry the given store.
std::string RunAsReader(const fs::path& store, const ReaderSteps& steps, const std::function<void()>& meanwhile = {}) {
    ForkSetup reader;
    reader.store = store.string();
    reader.asOtherUser = true;
    return RunForked(reader, steps, meanwhile);
}

// The reader may neither write the store nor create a file beside it (the store's index, say):
// otherwise a case would not show what it claims.
std::string MayOnlyRead(const fs::path& store) {
    if (access(store.c_str(), W_OK) == 0) return "the reader may write the store";
    const fs::path probe = store.parent_path() / "probe";
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        close(fd);
        unlink(probe.c_str());
        return "the reader may create files beside the store";
    }
    if (errno != EACCES) return "creating a file beside the store failed with errno " + std::to_string(errno);
    return {};
}

// Reads, and finds every write access refused.
std::string ReadsOnly(const fs::path& store, const std::string& expected) {
    if (std::string failure = MayOnlyRead(store); !failure.empty()) return failure;
    if (std::string failure = ReadsValue(expected); !failure.empty()) return failure;
    HKEY key = nullptr;
    const LONG error = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPopulated, 0, KEY_WRITE, &key);
    if (error != ERROR_ACCESS_DENIED) return "opening for writing gave " + std::to_string(error);
    return {};
}

// Folders with modes of their own, put back for the fixture's clean-up.
class ReaderStores : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qor-readers-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        folder_ = pattern;
        ASSERT_EQ(0, chmod(folder_.c_str(), 0755));  // the reader passes through
    }
    void TearDown() override {
        std::error_code ignored;
        for (const auto& entry : fs::recursive_directory_iterator(folder_, ignored)) {
            if (!entry.is_directory(ignored)) continue;
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
        fs::remove_all(folder_, ignored);
    }
    // A store written and closed by a writer of this user, in a folder of its own.
    fs::path WrittenStore(const std::string& name) {
        const fs::path store = folder_ / name / "registry.db";
        EXPECT_EQ(0, RunInChild("Populate", {{"QOR_REGISTRY", store.string()}}));
        return store;
    }

    fs::path folder_;
};

TEST_F(ReaderStores, AMachineWideStoreIsReadByOtherUsersAndShowsWhatAWriterCommits) {
    if (!Superuser()) GTEST_SKIP() << "needs a store of another user: run as the superuser, as CI does";
    // The administrator makes the store, shares it for reading and publishes again; folder and
    // file stay the administrator's, and the reader may create nothing beside them.
    const fs::path store = WrittenStore("machine");
    ASSERT_EQ(0, chmod(store.c_str(), 0644));
    ASSERT_EQ(0, chmod(store.parent_path().c_str(), 0755));
    ASSERT_EQ(0, RunInChild("Populate", {{"QOR_REGISTRY", store.string()}}));

    // The reader keeps its connection while the writer commits, and sees the change.
    const std::string failure = RunAsReader(
        store,
        [&](const std::function<void()>& pause) {
            if (std::string f = ReadsOnly(store, "stored"); !f.empty()) return "before the writer: " + f;
            pause();
            if (std::string f = ReadsValue("rewritten"); !f.empty()) return "after the writer: " + f;
            return std::string();
        },
        [&] { EXPECT_EQ(0, RunInChild("Rewrite", {{"QOR_REGISTRY", store.string()}})); });
    EXPECT_EQ("", failure);
}

TEST_F(ReaderStores, AStoreInAFolderThatMayNotBeWrittenIsRead) {
    // The reader's own store, made read-only with its folder: as written (its log and index
    // files beside it), and copied alone.
    for (bool alone : {false, true}) {
        SCOPED_TRACE(alone ? "copied alone" : "as written");
        const fs::path written = WrittenStore(alone ? "written-alone" : "written");
        fs::path store = written;
        if (alone) {
            store = folder_ / "alone" / "registry.db";
            fs::create_directories(store.parent_path());
            fs::copy_file(written, store);
        }
        for (const auto& entry : fs::directory_iterator(store.parent_path())) GiveToReader(entry.path());
        GiveToReader(store.parent_path());
        ASSERT_EQ(0, chmod(store.c_str(), 0400));
        ASSERT_EQ(0, chmod(store.parent_path().c_str(), 0555));
        const std::string before = Contents(store);

        EXPECT_EQ("", RunAsReader(store, [&](const std::function<void()>&) { return ReadsOnly(store, "stored"); }));
        EXPECT_EQ(before, Contents(store));
    }
}

TEST_F(ReaderStores, AStoreWithoutItsLogThatAWriterMayChangeIsNotReadBlindly) {
    if (!Superuser()) GTEST_SKIP() << "needs a store of another user: run as the superuser, as CI does";
    // Copied alone into a folder of its owner, the store can be read consistently with a writer
    // only through log and index files that the reader may not make: it is refused, not guessed.
    const fs::path written = WrittenStore("written");
    const fs::path store = folder_ / "alone" / "registry.db";
    fs::create_directories(store.parent_path());
    fs::copy_file(written, store);
    ASSERT_EQ(0, chmod(store.c_str(), 0644));
    ASSERT_EQ(0, chmod(store.parent_path().c_str(), 0755));
    const std::string failure = RunAsReader(store, [&](const std::function<void()>&) -> std::string {
        if (std::string f = MayOnlyRead(store); !f.empty()) return f;
        HKEY key = nullptr;
        const LONG error = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPopulated, 0, KEY_READ, &key);
        if (error == ERROR_SUCCESS) RegCloseKey(key);
        return error == ERROR_ACCESS_DENIED ? "" : "opening a key gave " + std::to_string(error);
    });
    EXPECT_EQ("", failure);
}

TEST_F(ReaderStores, AStoreWithoutItsLogFilesSaysSoAndItsOwnerOpeningItOnceRestoresThem) {
    if (!Superuser()) GTEST_SKIP() << "needs a store of another user: run as the superuser, as CI does";
    const fs::path written = WrittenStore("written");
    const fs::path store = folder_ / "alone" / "registry.db";
    fs::create_directories(store.parent_path());
    fs::copy_file(written, store);
    ASSERT_EQ(0, chmod(store.c_str(), 0644));
    ASSERT_EQ(0, chmod(store.parent_path().c_str(), 0755));
    const std::string expected = "its log files " + store.string() + "-wal and " + store.string() +
                                 "-shm are missing beside the registry store " + store.string() +
                                 " and this user may not create them; its owner, user root (uid 0), opening it once "
                                 "(qorreg check, say) restores them";
    EXPECT_EQ("", RunAsReader(store, [&](const std::function<void()>&) -> std::string {
                  HKEY key = nullptr;
                  const LONG error = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPopulated, 0, KEY_READ, &key);
                  if (error != ERROR_ACCESS_DENIED) return "opening a key gave " + std::to_string(error);
                  return StoreProblem() == expected ? "" : "the store's problem reads \"" + StoreProblem() + "\"";
              }));
    EXPECT_FALSE(fs::exists(store.string() + "-wal"));

    // Its owner reads it once; the log files it makes are shared as the store is.
    ASSERT_EQ(0, RunInChild("ReadPopulated", {{"QOR_REGISTRY", store.string()}}));
    EXPECT_EQ(0644u, Mode(store.string() + "-wal"));
    EXPECT_EQ(0644u, Mode(store.string() + "-shm"));
    EXPECT_EQ("", RunAsReader(store, [&](const std::function<void()>&) { return ReadsOnly(store, "stored"); }));
}

}  // namespace
