// Stores of whom the caller may trust: the caller's and root's stores, folders, links and log
// files are used; those of other users, or writable by them, are refused with a line saying why.
#include "store_cases.h"

#include <fstream>

namespace {

using namespace qortest::store;

// Layouts in folders of their own, each with a store filled by Populate (or its copy), and what
// the caller makes of them: as the superuser, whom the stores of others must not give their
// modules to, or as another user.
class TrustedStores : public testing::Test {
protected:
    // The skip stands before the folder is made, so on a skipped case folder_ is still empty.
    // GoogleTest runs TearDown after a skipped SetUp as well, and there remove_all gets an empty
    // path and an error code, so it removes nothing and throws nothing.
    void SetUp() override {
        if (!Superuser()) GTEST_SKIP() << "needs files of another user: run as the superuser, as CI does";
        char pattern[] = "/tmp/qor-trust-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        folder_ = pattern;
        // mkdtemp makes the folder with mode 0700. Without the search permission added here, a
        // child that has become the unprivileged user could not reach a store below it, and would
        // fail for a reason the case is not about.
        ASSERT_EQ(0, chmod(folder_.c_str(), 0755));
        const fs::path healthy = folder_ / "healthy" / "registry.db";
        ASSERT_EQ(0, RunInChild("Populate", {{"QOR_REGISTRY", healthy.string()}}));
        // Reading the main file alone is enough because the child has exited by now: its log went
        // back into the store when it closed, so these bytes hold the value without the files
        // beside it.
        healthy_ = Contents(healthy);
    }
    // Unlike StoreFiles, this adds no permissions before removing. The cases run as the superuser,
    // whom the modes and owners left by the layouts do not stop.
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
public:
    // A copy of the populated store, the superuser's, mode 0644 (as the machine's store).
    void CopyStore(const fs::path& path) {
        { std::ofstream(path, std::ios::binary) << healthy_; }
        // The mode is set outright, since the one the stream created the file with depends on the
        // umask. The block above closes the stream first, so the copy is complete by the time a
        // layout goes on.
        ASSERT_EQ(0, chmod(path.c_str(), 0644));
    }

    fs::path folder_;
    std::string healthy_;
};

// lchown changes a symbolic link itself and not what it points at, which the link cases rely on:
// the link becomes another user's while the store behind it stays root's.
void GiveAway(const fs::path& path) { ASSERT_EQ(0, lchown(path.c_str(), kUnprivileged, kUnprivileged)) << path; }

// Each row is laid out here as the superuser and then opened in a forked child. A refused store
// must answer both a read and a create with ERROR_ACCESS_DENIED, and the problem told must match
// word for word, so a change to a message of the registry means a change to this table.
TEST_F(TrustedStores, OnlyTheCallersAndRootsStoresFoldersLinksAndLogFilesAreUsed) {
    struct Case {
        const char* name;
        // Lays out the case in folder f; gives the store's name as QOR_REGISTRY gives it.
        std::function<std::string(TrustedStores& t, const fs::path& f)> layout;
        // Why the store is not used, after "the registry store <name> is not used: ", {f} standing
        // for the case's folder; empty: it is used.
        std::string problem;
        bool asOtherUser = false;
    };
    // The number is kUnprivileged written out, so the two must be changed together.
    const std::string nobody = "user nobody (uid 65534), not to you or root";
    const Case cases[] = {
        {"another user's store",
         [](TrustedStores& t, const fs::path& f) {
             t.CopyStore(f / "registry.db");
             GiveAway(f / "registry.db");
             return (f / "registry.db").string();
         },
         "it belongs to " + nobody},
        {"a store others may write",
         [](TrustedStores& t, const fs::path& f) {
             t.CopyStore(f / "registry.db");
             chmod((f / "registry.db").c_str(), 0666);
             return (f / "registry.db").string();
         },
         "it may be written by other users (mode 0666)"},
        {"a store its group may write",
         [](TrustedStores& t, const fs::path& f) {
             t.CopyStore(f / "registry.db");
             chmod((f / "registry.db").c_str(), 0664);
             return (f / "registry.db").string();
         },
         "it may be written by other users (mode 0664)"},
        {"in a folder others may write",
         [](TrustedStores& t, const fs::path& f) {
             t.CopyStore(f / "registry.db");
             chmod(f.c_str(), 0777);
             return (f / "registry.db").string();
         },
         "its folder {f} may be written by other users and is not sticky (mode 0777)"},
        {"in a folder its group may write",
         [](TrustedStores& t, const fs::path& f) {
             t.CopyStore(f / "registry.db");
             chmod(f.c_str(), 0775);
             return (f / "registry.db").string();
         },
         "its folder {f} may be written by other users and is not sticky (mode 0775)"},
        {"in a sticky folder others may write",
         [](TrustedStores& t, const fs::path& f) {
             t.CopyStore(f / "registry.db");
             // With the sticky bit, a file in the folder can be renamed or removed only by its
             // owner, the folder's owner or root. Other users can add files but cannot swap the
             // store, so the same open mode that is refused as 0777 is accepted as 01777.
             chmod(f.c_str(), 01777);
             return (f / "registry.db").string();
         },
         ""},
        {"another user's store in a sticky folder",
         [](TrustedStores& t, const fs::path& f) {
             t.CopyStore(f / "registry.db");
             GiveAway(f / "registry.db");
             // The sticky folder was enough for root's store in the row above; here the store
             // itself is another user's, so the owner of the file still decides.
             chmod(f.c_str(), 01777);
             return (f / "registry.db").string();
         },
         "it belongs to " + nobody},
        {"in another user's folder",
         [](TrustedStores& t, const fs::path& f) {
             t.CopyStore(f / "registry.db");
             // Only the folder changes hands; the store in it stays root's with mode 0644. The
             // owner of a folder can replace what is in it, so a good file does not make up for
             // the folder.
             GiveAway(f);
             return (f / "registry.db").string();
         },
         "its folder {f} belongs to " + nobody},
        {"through another user's link",
         [](TrustedStores& t, const fs::path& f) {
             t.CopyStore(f / "registry.db");
             fs::create_symlink("registry.db", f / "link.db");
             // The store, its folder and its mode are all acceptable here. The link's owner alone
             // causes the refusal, as the next row shows with the same link left to root.
             GiveAway(f / "link.db");
             return (f / "link.db").string();
         },
         "it is reached through the symbolic link {f}/link.db, which belongs to " + nobody},
        {"through a link of root's",
         [](TrustedStores& t, const fs::path& f) {
             t.CopyStore(f / "registry.db");
             fs::create_symlink("registry.db", f / "link.db");
             return (f / "link.db").string();
         },
         ""},
        {"through another user's link to its folder",
         [](TrustedStores& t, const fs::path& f) {
             fs::create_directory(f / "real");
             t.CopyStore(f / "real" / "registry.db");
             // The link is in the middle of the path, not at its end, so checking the last
             // component alone would miss it.
             fs::create_symlink(f / "real", f / "linked");
             GiveAway(f / "linked");
             return (f / "linked" / "registry.db").string();
         },
         "it is reached through the symbolic link {f}/linked, which belongs to " + nobody},
        {"through a link of root's in a folder others may write",
         [](TrustedStores& t, const fs::path& f) {
             t.CopyStore(f / "registry.db");
             fs::create_directory(f / "open");
             // Two folders are involved: f holds the store and keeps mode 0755, while open holds
             // the link. The link is root's, but whoever may write open could put another in its
             // place.
             chmod((f / "open").c_str(), 0777);
             fs::create_symlink(f / "registry.db", f / "open" / "link.db");
             return (f / "open" / "link.db").string();
         },
         "the folder {f}/open of the symbolic link {f}/open/link.db may be written by other users and is not sticky (mode 0777)"},
        {"another user's log file beside it",
         [](TrustedStores& t, const fs::path& f) {
             t.CopyStore(f / "registry.db");
             { std::ofstream(f / "registry.db-wal"); }
             // The log file is empty, so it could change nothing yet; its owner is enough for the
             // refusal.
             GiveAway(f / "registry.db-wal");
             return (f / "registry.db").string();
         },
         "its log file {f}/registry.db-wal belongs to " + nobody},
        {"a log file beside it that is a link",
         [](TrustedStores& t, const fs::path& f) {
             t.CopyStore(f / "registry.db");
             // The superuser makes this link, so its owner is acceptable and the refusal must come
             // from its type.
             fs::create_symlink("/dev/null", f / "registry.db-shm");
             return (f / "registry.db").string();
         },
         "its log file {f}/registry.db-shm is not a plain file"},
        {"another user's journal beside it",
         [](TrustedStores& t, const fs::path& f) {
             t.CopyStore(f / "registry.db");
             { std::ofstream(f / "registry.db-journal") << "a journal to play back"; }
             GiveAway(f / "registry.db-journal");
             return (f / "registry.db").string();
         },
         "its journal file {f}/registry.db-journal belongs to " + nobody},
        {"a store's folder, made by another user in advance",
         [](TrustedStores&, const fs::path& f) {
             // No store exists here, only the folder for it. A missing store in an acceptable
             // folder reads as an empty registry, while here even the read is refused, so the
             // folder is judged before the file is found or made.
             fs::create_directories(f / "state" / "qor");
             GiveAway(f / "state" / "qor");
             return (f / "state" / "qor" / "registry.db").string();
         },
         "its folder {f}/state/qor belongs to " + nobody},
        {"the machine's store, read by another user",
         [](TrustedStores& t, const fs::path& f) {
             // As written by the superuser, log files and all, and shared for reading.
             fs::copy(t.folder_ / "healthy", f / "machine");
             chmod((f / "machine").c_str(), 0755);
             // The store and its two log files must all be opened up: they are created with mode
             // 0600, and the reader of this row is not their owner.
             for (const char* name : {"registry.db", "registry.db-wal", "registry.db-shm"}) {
                 chmod((f / "machine" / name).c_str(), 0644);
             }
             return (f / "machine" / "registry.db").string();
         },
         "", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path f = folder_ / ("case" + std::to_string(++n));
        fs::create_directory(f);
        // The mode create_directory gives depends on the umask: with 002 it would be 0775, which
        // the table itself lists as a refused folder, and the accepting rows would fail.
        chmod(f.c_str(), 0755);
        const std::string named = c.layout(*this, f);
        ForkSetup setup{.asOtherUser = c.asOtherUser};
        setup.store = named;
        const std::string& shown = named;
        std::string problem = c.problem;
        // The loop is needed because a text may hold the mark more than once: the row with the
        // folder open has {f} twice. It ends because the folder's path contains no {f} of its own.
        for (size_t at; (at = problem.find("{f}")) != std::string::npos;) problem.replace(at, 3, f.string());

        // Compared afterwards for refused stores only, because using a store may add log files
        // beside it.
        const auto before = Tree(f);
        const std::string failure = RunForked(setup, [&](const std::function<void()>&) -> std::string {
            if (problem.empty()) return ReadsValue("stored");
            HKEY key = nullptr;
            if (LONG error = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPopulated, 0, KEY_READ, &key); error != ERROR_ACCESS_DENIED) {
                return "reading gave " + std::to_string(error);
            }
            const std::string expected = "the registry store " + shown + " is not used: " + problem;
            if (StoreProblem() != expected) return "the store's problem reads \"" + StoreProblem() + "\"";
            // The create is tried after the read was refused, to show that a write does not go
            // ahead where a read would not, and that it leaves the reason told unchanged.
            const LONG written = RegCreateKeyExA(HKEY_LOCAL_MACHINE, kMade, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
            if (written != ERROR_ACCESS_DENIED) return "writing gave " + std::to_string(written);
            return StoreProblem() == expected ? "" : "after the write, the store's problem reads \"" + StoreProblem() + "\"";
        });
        EXPECT_EQ("", failure);
        if (!problem.empty()) {
            EXPECT_EQ(before, Tree(f)) << "a refused store was changed, or something made beside it";
        }
    }
}

TEST_F(TrustedStores, AMachineStoreNotMadeYetIsAnEmptyRegistryToOtherUsersWhoCannotMakeIt) {
    // The superuser's folder of the machine's store, made or not yet.
    const fs::path lib = folder_ / "lib";
    // Only lib/qor is made. For lib/missing even the store's folder is absent, and the superuser's
    // write further down has to make both.
    fs::create_directories(lib / "qor");
    ASSERT_EQ(0, chmod((lib / "qor").c_str(), 0755));
    for (const fs::path& store : {lib / "qor" / "registry.db", lib / "missing" / "registry.db"}) {
        SCOPED_TRACE(store.string());
        // Taken anew in each round, because the first round ends with a store in lib/qor that the
        // second must not count as new.
        const auto before = Tree(folder_);
        // The other user goes first, while there is no store; the superuser's child after it makes
        // the store. The refused write must leave no problem to tell, as a store not made yet is
        // not a faulty one.
        EXPECT_EQ("", RunForked({.store = store.string(), .asOtherUser = true}, [](const std::function<void()>&) -> std::string {
                      if (std::string f = ReadsAnEmptyRegistry(); !f.empty()) return f;
                      if (std::string f = WritesAndReadsBack(ERROR_ACCESS_DENIED); !f.empty()) return f;
                      return StoreProblem().empty() ? "" : "a problem is told: " + StoreProblem();
                  }));
        EXPECT_EQ(Names(before), Names(Tree(folder_))) << "another user's reads or writes made something";
        EXPECT_EQ("", RunForked({.store = store.string()}, [](const std::function<void()>&) {
                      return WritesAndReadsBack(ERROR_SUCCESS);
                  }));
        EXPECT_EQ(0600u, Mode(store));
    }
}

TEST_F(TrustedStores, AWriteThroughAnotherUsersLinkDoesNotTurnTheSuperusersFileIntoAStore) {
    // In a folder every user may write (sticky, like /tmp), another user's link named like a
    // store points at a file of the superuser's own.
    const fs::path open = folder_ / "open";
    fs::create_directory(open);
    ASSERT_EQ(0, chmod(open.c_str(), 01777));
    const fs::path precious = folder_ / "precious";
    { std::ofstream(precious) << "the superuser's own file"; }
    const fs::path link = open / "registry.db";
    // The link is made in a child that has become the unprivileged user, so that it belongs to
    // that user from the start. The child makes no registry call.
    const std::string made = RunForked({.asOtherUser = true}, [&](const std::function<void()>&) -> std::string {
        return symlink(precious.c_str(), link.c_str()) == 0 ? "" : "could not make the link";
    });
    ASSERT_EQ("", made);
    const std::string failure = RunForked({.store = link.string()}, [&](const std::function<void()>&) -> std::string {
        // With ERROR_ACCESS_DENIED expected, this returns empty as soon as the create is refused
        // and reads nothing back.
        const std::string written = WritesAndReadsBack(ERROR_ACCESS_DENIED);
        if (!written.empty()) return written;
        const std::string expected = "the registry store " + link.string() +
                                     " is not used: it is reached through the symbolic link " + link.string() +
                                     ", which belongs to user nobody (uid 65534), not to you or root";
        return StoreProblem() == expected ? "" : "the store's problem reads \"" + StoreProblem() + "\"";
    });
    EXPECT_EQ("", failure);
    EXPECT_EQ("the superuser's own file", Contents(precious));
    // The link must still be alone in the folder: no log file was made beside it under its name.
    EXPECT_EQ(Names({{"registry.db", ""}}), Names(Tree(open)));
}

}  // namespace
