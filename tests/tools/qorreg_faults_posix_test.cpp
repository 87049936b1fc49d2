// qorreg under the faults a POSIX machine deals out: standard output on a full device, imports
// killed at many points of their write, a small file system full to the brim, and files of its
// own beside the store that are not what qorreg made (a link, another user's).
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "import_record.h"
#include "qorreg_harness.h"
#include "qorreg_processes.h"
#include "writer_lock.h"

namespace {

namespace fs = std::filesystem;
using namespace qorregtest;


// A file that cannot be opened reads as empty text, the same as an empty file. A caller that has
// to tell the two apart checks existence as well, as the test with the dangling link does.
std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Gives the middle of the message expected from the run that cleans up, with its own wording for
// none and for one. TakenOut(2) gives "the 2 entries it had written were taken out again".
std::string TakenOut(size_t n) {
    if (n == 0) return "it had written no entry yet";
    return n == 1 ? "the 1 entry it had written was taken out again"
                  : "the " + std::to_string(n) + " entries it had written were taken out again";
}

// qorreg on the store at store, not the test's own.
ProgramRun QorregOn(const fs::path& store, const std::vector<std::string>& args, const std::string& outputTo = "") {
    const char* before = std::getenv("QOR_REGISTRY");
    // Copied before the variable is changed, since setenv may invalidate the pointer getenv
    // returned.
    const std::string kept = before != nullptr ? before : "";
    setenv("QOR_REGISTRY", store.c_str(), 1);
    // The environment belongs to the whole test process, so the child has to take it over while it
    // is constructed. The next line puts the test's own store back before the wait in Finish.
    QorregProcess process(args, outputTo);
    setenv("QOR_REGISTRY", kept.c_str(), 1);
    return process.Finish();
}

// ---- standard output on a full device -----------------------------------------------------------

class FullDevice : public ::testing::Test {
protected:
    void SetUp() override { ClearRegistries(); }
    void TearDown() override { ClearRegistries(); }
};

// A write to /dev/full fails with ENOSPC, which is where the "No space left on device" in the
// expected text comes from. The failure has to show in the exit status too, or a script would take
// cut-off output for the whole.
TEST_F(FullDevice, EveryCommandThatWritesStandardOutputSaysItCouldNotAndFails) {
    // Published with a working standard output, so that list and export have an entry to write and
    // show has a key to ask for.
    const std::string key = Publish({"--type", "system", "--location", "m.so"});
    ASSERT_FALSE(key.empty());
    struct Row {
        std::vector<std::string> args;
        std::string leaves;  // what the message says that leaves
    };
    // The help rows expect no ending, because lost help text leaves nothing about the store
    // incomplete.
    const Row rows[] = {
        {{"list"}, "; the list there is incomplete"},
        {{"list", "--json"}, "; the list there is incomplete"},
        {{"show", key}, "; the entry there is incomplete"},
        {{"show", "--json", key}, "; the entry there is incomplete"},
        {{"export"}, "; the export there is incomplete"},
        {{"export", "--regedit4"}, "; the export there is incomplete"},
        {{"--help"}, ""},
        {{"list", "--help"}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args[0] + (row.args.size() > 1 ? " " + row.args[1] : ""));
        QorregProcess process(row.args, "/dev/full");
        const ProgramRun run = process.Finish();
        EXPECT_EQ(1, run.status);
        EXPECT_EQ("qorreg: cannot write to standard output: No space left on device" + row.leaves + "\n", run.errors);
    }

    // A publish that cannot print its key still names it.
    const std::string id = "5e000000-0000-4000-8000-0000000000b1";
    QorregProcess publish({"publish", "--type", "system", "--location", "m.so", "--id", id}, "/dev/full");
    const ProgramRun run = publish.Finish();
    EXPECT_EQ(1, run.status);
    // The key cannot be read from the output that failed, so it is looked up in the registry. Two
    // entries are there by now, and the one that is not the first key is the new one.
    std::string published;
    for (const std::string& name : qortest::SubkeyNames(kManager)) {
        if (name != key) published = name;
    }
    ASSERT_FALSE(published.empty());
    EXPECT_EQ("qorreg: cannot write to standard output: No space left on device; the entry is published, its key is " + published + "\n",
              run.errors);
}

// ---- imports killed midway ----------------------------------------------------------------------

class Killed : public ::testing::Test {
protected:
    void SetUp() override {
        ClearRegistries();
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before an import reads it.
        std::ofstream(file_, std::ios::binary) << SystemsFile(kEntries);
    }
    void TearDown() override {
        ClearRegistries();
        std::error_code ignored;
        fs::remove(file_, ignored);
    }
    // The same file as file_, as the UTF-8 argument qorreg is given and repeats in its messages.
    std::string Name() const { return BuiltFile("qorreg-killed-import.reg"); }

    // More entries make a longer write for the kills to fall into. A count of 1 to 299 found after
    // a kill is a write cut midway.
    static constexpr int kEntries = 300;
    fs::path file_ = qortest::ProgramFolder() / "qorreg-killed-import.reg";
};

TEST_F(Killed, ImportsLeaveAllOrNothingOnceTheNextRunHasTakenOutWhatTheyLeft) {
    // The write begins with the import's record; how long it takes from there is measured once,
    // and each kill falls at a seeded point within that time.
    const fs::path recordFile = qorreg::RecordPlace();
    // Polls for the record every 50 microseconds and returns the time it was seen, which may be
    // slightly after it appeared. The limit of 60 seconds keeps an import that makes no record
    // from hanging the test.
    const auto writing = [&recordFile] {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!fs::exists(recordFile) && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        return std::chrono::steady_clock::now();
    };
    std::chrono::microseconds whole{};
    {
        QorregProcess import({"import", Name()});
        ASSERT_TRUE(import.Started());
        const auto start = writing();
        ASSERT_EQ(0, import.Finish().status);
        // The time runs until Finish has returned, so it also covers the removal of the record and
        // the end of the process. Some kills may therefore come after the last entry, which the
        // last branch below allows for.
        whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    }
    ClearRegistries();

    constexpr int kKills = 16;
    // The fixed seed repeats the same random sequence on every run, but the delays still scale
    // with the time measured on this machine.
    std::mt19937 random(20241225);
    std::uniform_int_distribution<long long> delay(0, whole.count());
    // Counts the kills that left some entries but not the whole file. At least 16 / 4 = 4 of the
    // 16 must do so, or the test fails for having shown too little.
    int midway = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        const auto after = std::chrono::microseconds(delay(random));
        SCOPED_TRACE("killed " + std::to_string(after.count()) + " us into a write of " + std::to_string(whole.count()));
        QorregProcess import({"import", Name()});
        ASSERT_TRUE(import.Started());
        // If that moment has already passed, sleep_until returns at once and the kill follows
        // directly.
        std::this_thread::sleep_until(writing() + after);
        import.Kill();
        // Waits for the process to be gone before the store is examined. A status of 0 means the
        // import had finished before the kill reached it.
        const ProgramRun killed = import.Finish();
        // Counted by the test itself before qorreg runs again, because the next run takes these
        // entries out and has to report this very number.
        const size_t left = SystemsPresent(kEntries);
        qorreg::ImportRecord record;
        std::string problem;
        // The record is read at the same point, before the next run removes it. What is found here
        // decides which of the three outcomes below is expected.
        const qorreg::RecordFound found = qorreg::FindRecord(record, problem);
        midway += left > 0 && left < static_cast<size_t>(kEntries);

        // Any next run: it takes out what the import left, and says exactly how much that was.
        const ProgramRun next = Qorreg({"list", "--json"});
        ASSERT_EQ(0, next.status) << next.errors;
        const size_t present = SystemsPresent(kEntries);
        // The store was empty before the import, so once the entries are taken out the registry's
        // key path has to be gone as well, and list says that nothing is installed.
        const std::string nothing = "qorreg: nothing is installed: the System Manager's registry (HKEY_LOCAL_MACHINE\\" + kManager +
                                    ") does not exist yet\n";
        // A whole record means an unfinished import, however many entries were written. Even with
        // all 300 present, the next run has to take out 300 and leave none.
        if (found == qorreg::RecordFound::Whole) {
            EXPECT_EQ("qorreg: the import of " + Name() + " did not finish: " + TakenOut(left) +
                          ", so none of its entries is in the registry\n" + nothing,
                      next.errors);
            EXPECT_EQ(0u, present);
        } else if (found == qorreg::RecordFound::Partial) {
            EXPECT_EQ("qorreg: an import ended before it wrote any entry: none of its entries is in the registry\n" + nothing, next.errors);
            EXPECT_EQ(0u, present);
        } else {
            // Killed before its record, or once it had removed it: none, or all.
            EXPECT_TRUE(present == 0 || present == static_cast<size_t>(kEntries)) << present;
            // An import that reported success may not lose entries to a kill that came too late.
            if (killed.status == 0) {
                EXPECT_EQ(static_cast<size_t>(kEntries), present);
            }
            EXPECT_EQ(present == 0 ? nothing : std::string(), next.errors);
        }

        // The killed import may leave nothing, such as a lock or a half-made key, that stops the
        // same file from being imported afterwards.
        const ProgramRun again = Qorreg({"import", Name()});
        EXPECT_EQ(0, again.status) << again.errors;
        EXPECT_EQ(static_cast<size_t>(kEntries), SystemsPresent(kEntries));
        ClearRegistries();
    }
    // The kills fell within the write often enough to mean something.
    EXPECT_GE(midway, kKills / 4);
}

// ---- a small file system, full ------------------------------------------------------------------

// qorreg, and the test's own look at the store, on a store of a file system of its own. The
// test process keeps its own store: it looks at the small one from a child of its own.
class SmallFileSystem : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, but TearDown still runs. That is why
        // mounted_ records whether there is anything to unmount.
        if (geteuid() != 0) GTEST_SKIP() << "a small file system of its own is mounted only by the superuser";
        folder_ = fs::temp_directory_path() / ("qorreg-small-fs-" + std::to_string(getpid()));
        fs::create_directories(folder_);
        if (mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=16m,mode=0700") != 0) {
            // Saved first, since removing the folder may change errno before the message is built.
            const int error = errno;
            fs::remove(folder_);
            GTEST_SKIP() << "this machine does not let the test mount a file system: " << std::strerror(error);
        }
        mounted_ = true;
        // The file lies on the small file system and takes up part of its room. Fill measures the
        // free space afterwards, so this is already accounted for.
        std::ofstream(folder_ / "systems.reg", std::ios::binary) << SystemsFile(kEntries);
    }
    void TearDown() override {
        if (!mounted_) return;
        // MNT_DETACH takes the mount out of the tree even if something still has a file open
        // there. The folder left beneath it is then removed like any other.
        umount2(folder_.c_str(), MNT_DETACH);
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    fs::path Store() const { return folder_ / "registry.db"; }

    ProgramRun On(const std::vector<std::string>& args, const std::string& outputTo = "") {
        return QorregOn(Store(), args, outputTo);
    }

    // A new store with one entry of its own, then the file system full but for left bytes.
    void FreshStoreLeaving(uint64_t left) {
        // Files of the previous round beside the store would otherwise meet a new store they do
        // not belong to, and the old filler would leave the publish below no room.
        for (const char* name : {"registry.db", "registry.db-wal", "registry.db-shm", "registry.db.qorreg-import", "filler"}) {
            fs::remove(folder_ / name);
        }
        // This publish creates the store while there is room, so the run under test meets a full
        // disk and not a failed creation. Its docspace entry is not among the keys SystemsPresent
        // counts.
        const ProgramRun made = On({"publish", "--type", "docspace", "--location", "other.so"});
        ASSERT_EQ(0, made.status) << made.errors;
        Fill(left);
    }
    // Needs the filler gone beforehand: an old one would count as used space in the measurement
    // and then be truncated, leaving more free than asked for.
    void Fill(uint64_t left) {
        struct statvfs space {};
        ASSERT_EQ(0, statvfs(folder_.c_str(), &space));
        // f_bavail counts units of f_frsize bytes, not bytes.
        const uint64_t available = static_cast<uint64_t>(space.f_bavail) * space.f_frsize;
        // Also keeps the unsigned subtraction below from wrapping round to a huge size.
        ASSERT_GT(available, left);
        std::ofstream filler(folder_ / "filler", std::ios::binary);
        const std::string block(4096, 'f');
        // Writes whole blocks, so up to one block less a byte stays free beyond what was asked.
        // With 20480 bytes available and 6000 to leave, 14480 may be filled: three blocks go in
        // and 8192 bytes stay free.
        for (uint64_t written = 0; written + block.size() <= available - left; written += block.size()) filler << block;
    }
    void Room() { fs::remove(folder_ / "filler"); }

    // What the small store holds, read in a child of the test's own, named by the store.
    struct Look {
        size_t systems = 0;                        // entries of the file
        std::vector<std::string> typed;            // entries with an identifier and type
        std::vector<std::string> untyped;          // subkeys without ServiceObjectTypeID
    };
    // The child sends the count on the first line, then one "typed name" or "untyped name" line
    // per entry found, and the parent parses that. Setting the variable in the child leaves the
    // test process on its own store.
    Look LookAt(const std::string& id = "") const {
        int ends[2];
        EXPECT_EQ(0, pipe(ends));
        const pid_t child = fork();
        if (child == 0) {
            close(ends[0]);
            setenv("QOR_REGISTRY", Store().c_str(), 1);
            std::string text = std::to_string(SystemsPresent(kEntries)) + "\n";
            if (qortest::KeyExists(kManager)) {
                for (const std::string& name : qortest::SubkeyNames(kManager)) {
                    const auto type = qortest::StoredText(kManager + "\\" + name, Ascii("ServiceObjectTypeID"));
                    // A typed entry with another identifier goes in neither list. The docspace
                    // entry of FreshStoreLeaving is one, so a single typed entry is the service
                    // asked for.
                    const auto ofId = qortest::StoredText(kManager + "\\" + name, Ascii("ServiceObjectID"));
                    if (!type) text += "untyped " + name + "\n";
                    else if (ofId && *ofId == Ascii(id)) text += "typed " + name + "\n";
                }
            }
            ssize_t ignored = write(ends[1], text.data(), text.size());
            (void)ignored;
            // Ends the child without exit handlers and without flushing stream buffers copied from
            // the parent, which would print the test's pending output twice.
            _exit(0);
        }
        // While the parent held the writing end open, the read loop would never see the end of the
        // data.
        close(ends[1]);
        std::string text;
        char buffer[4096];
        // Read to the end before waiting for the child: if the text outgrew the pipe, the child
        // would block in write while the parent waited for it.
        for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
        close(ends[0]);
        waitpid(child, nullptr, 0);
        Look look;
        std::istringstream in(text);
        in >> look.systems;
        for (std::string what, name; in >> what >> name;) (what == "typed" ? look.typed : look.untyped).push_back(name);
        return look;
    }

    static constexpr int kEntries = 300;
    fs::path folder_;
    bool mounted_ = false;
};

TEST_F(SmallFileSystem, AnImportThatRunsOutOfRoomLeavesNoneOfItsEntriesAndSaysSo) {
    const std::string file = (folder_ / "systems.reg").string();
    int midway = 0, whole = 0;
    // Goes from 64 KiB to 5952 KiB in 24 steps of 256 KiB, so the disk runs full at different
    // stages of the import and in the later rounds may not run full at all.
    for (uint64_t left = 64u << 10; left <= (6u << 20); left += 256u << 10) {
        SCOPED_TRACE("left free: " + std::to_string(left));
        FreshStoreLeaving(left);
        const ProgramRun run = On({"import", file});
        // Examined before the filler goes and before another qorreg run, so this is what the
        // failed import itself left behind.
        const Look look = LookAt();
        if (run.status == 0) {
            ++whole;
            EXPECT_EQ(static_cast<size_t>(kEntries), look.systems);
        } else {
            EXPECT_EQ(1, run.status);
            EXPECT_EQ(1u, Lines(run.errors).size()) << run.errors;
            EXPECT_NE(std::string::npos, run.errors.find("; nothing was imported\n")) << run.errors;
            EXPECT_EQ(0u, look.systems) << run.errors;
            EXPECT_FALSE(fs::exists(folder_ / "registry.db.qorreg-import")) << "no record is left when nothing is";
            // Counts the failures that name an entry being written. An import stopped at another
            // stage does not show that written entries are taken out again.
            midway += run.errors.find(": writing entry ") != std::string::npos;
        }
        Room();
        // Has to work after either outcome: on a store the failed import left without its entries,
        // and over the 300 entries of an import that succeeded.
        const ProgramRun again = On({"import", file});
        EXPECT_EQ(0, again.status) << again.errors;
        EXPECT_EQ(static_cast<size_t>(kEntries), LookAt().systems);
    }
    // Both ends were met: imports the disk cut off midway, and imports that had room.
    EXPECT_GT(midway, 0);
    EXPECT_GT(whole, 0);
}

TEST_F(SmallFileSystem, AnExportThatRunsOutOfRoomFailsAndLeavesNoFile) {
    // The import needs plenty of room here, since this test is about the export that follows.
    FreshStoreLeaving(8u << 20);
    ASSERT_EQ(0, On({"import", (folder_ / "systems.reg").string()}).status);
    Room();
    // Far less room than the export takes.
    Fill(16u << 10);
    const fs::path file = folder_ / "export.reg";
    const ProgramRun run = On({"export", file.string()});
    EXPECT_EQ(1, run.status);
    EXPECT_EQ("qorreg: cannot write " + file.string() + ": No space left on device\n", run.errors);
    EXPECT_FALSE(fs::exists(file));
    // The export's partial file has to go too, or it would hold on to the little room there is.
    EXPECT_FALSE(fs::exists(folder_ / "export.reg.qorreg-partial"));

    // Here the file is the caller's, as standard output, so qorreg cannot take it away. It stays
    // with as much as fitted, and the message has to call it incomplete.
    const fs::path redirected = folder_ / "redirected.reg";
    const ProgramRun toOutput = On({"export"}, redirected.string());
    EXPECT_EQ(1, toOutput.status);
    EXPECT_EQ("qorreg: cannot write to standard output: No space left on device; the export there is incomplete\n", toOutput.errors);
    EXPECT_LT(fs::file_size(redirected), 100u << 10);
}

TEST_F(SmallFileSystem, APublishThatRunsOutOfRoomLeavesNoEntryOfItsService) {
    const std::string id = "5e000000-0000-4000-8000-0000000000c1";
    int cutShort = 0;
    // Steps of 4 KiB up to 64 KiB, 16 rounds, because a publish writes little and the range in
    // which it is cut between two values is narrow.
    for (uint64_t left = 4u << 10; left <= (64u << 10); left += 4u << 10) {
        SCOPED_TRACE("left free: " + std::to_string(left));
        FreshStoreLeaving(left);
        const ProgramRun run = On({"publish", "--type", "system", "--location", "m.so", "--id", id});
        const Look look = LookAt(id);
        if (run.status == 0) {
            EXPECT_EQ(1u, look.typed.size());
        } else {
            EXPECT_TRUE(look.typed.empty()) << run.errors;
            // What a full disk keeps from being taken out again is named, and is no service.
            for (const std::string& name : look.untyped) {
                // Such an entry got its key but not its type, and the full disk also kept it from
                // being removed. The whole error text is compared with this one name, so a run
                // that left two such entries would fail.
                ++cutShort;
                EXPECT_EQ("qorreg: publishing into the System Manager's registry failed: 0x80070005 (E_ACCESSDENIED); its entry " + name +
                              " could not be taken out again and is left in the registry without ServiceObjectTypeID, so the system "
                              "passes over it; qorreg unpublish " + name + " takes it out once the registry can be written\n",
                          run.errors);
            }
        }
        Room();
        // The same service again, with room: nothing in the way.
        if (run.status != 0) {
            const ProgramRun again = On({"publish", "--type", "system", "--location", "m.so", "--id", id});
            EXPECT_EQ(0, again.status) << again.errors;
            // The leftover of the failed attempt may still be there. It has no type, so it neither
            // counts as the service nor blocks it.
            EXPECT_EQ(1u, LookAt(id).typed.size());
        }
        // Follows the advice in the message: the named entry can be unpublished now that there is
        // room.
        for (const std::string& name : look.untyped) {
            const ProgramRun out = On({"unpublish", name});
            EXPECT_EQ(0, out.status) << out.errors;
        }
    }
    // Without such a case the checks on leftover entries would have passed without being run.
    EXPECT_GT(cutShort, 0) << "no publish was cut short between its first value and its last";
}

// ---- qorreg's own files beside the store ----------------------------------------------------------

// The writers' lock and an import's record beside the test's own store, as something other than
// qorreg made them.
class OwnFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ClearRegistries();
        const char* store = std::getenv("QOR_REGISTRY");
        ASSERT_NE(nullptr, store);
        lock_ = std::string(store) + ".qorreg-lock";
        record_ = std::string(store) + ".qorreg-import";
        target_ = std::string(store) + ".precious";
        Clean();
        std::ofstream(target_, std::ios::binary) << "not qorreg's";
        std::ofstream(file_, std::ios::binary) << SystemsFile(2);
    }
    void TearDown() override {
        // Goes first, so that ClearRegistries does not meet a planted link or foreign file when it
        // removes the record.
        Clean();
        std::error_code ignored;
        fs::remove(file_, ignored);
        ClearRegistries();
    }
    void Clean() {
        // The path ending in -new is what the dangling link points to, and exists only if
        // something followed that link. Removing a link takes the link itself and not its target.
        for (const fs::path& path : {lock_, record_, target_, fs::path(target_.string() + "-new")}) {
            std::error_code ignored;
            fs::remove(path, ignored);
        }
    }
    std::string Name() const { return BuiltFile("qorreg-own-files.reg"); }

    fs::path lock_, record_, target_;
    fs::path file_ = qortest::ProgramFolder() / "qorreg-own-files.reg";
};

TEST(FirstUse, EveryWriterMakesTheFoldersOfAStoreNotMadeYet) {
    const fs::path folder = fs::temp_directory_path() / ("qorreg-first-use-" + std::to_string(getpid()));
    fs::remove_all(folder);
    const fs::path file = folder / "systems.reg";
    fs::create_directories(folder);
    std::ofstream(file, std::ios::binary) << SystemsFile(2);
    const std::vector<std::string> writers[] = {
        {"publish", "--type", "system", "--location", "m.so", "--id", "5e000000-0000-4000-8000-0000000000e1"},
        {"import", file.string()},
        {"install-example"},
    };
    int made = 0;
    for (const std::vector<std::string>& args : writers) {
        SCOPED_TRACE(args[0]);
        // Each writer gets a numbered folder of its own, such as 1/state/qor, so none finds
        // folders an earlier one made.
        const fs::path store = folder / std::to_string(++made) / "state" / "qor" / "registry.db";
        const ProgramRun run = QorregOn(store, args);
        EXPECT_EQ(0, run.status) << run.errors;
        EXPECT_TRUE(fs::exists(store));
        // The folder that holds the store has to be open to its owner alone, mode 0700, whichever
        // command made it.
        EXPECT_EQ(fs::perms::owner_all, fs::status(store.parent_path()).permissions());
    }
    fs::remove_all(folder);
}

TEST_F(OwnFiles, ALinkInTheLocksPlaceIsNotFollowedAndNothingIsWritten) {
    // The two links can go wrong in different ways: following the first could change a file that
    // exists, following the second could create one that does not.
    for (const bool dangling : {false, true}) {
        SCOPED_TRACE(dangling ? "a link to nothing" : "a link to a file");
        fs::remove(lock_);
        const fs::path target = dangling ? fs::path(target_.string() + "-new") : target_;
        fs::create_symlink(target, lock_);
        const std::string refused = "the lock file " + lock_.string() + " cannot be used: it is a symbolic link, which qorreg does not follow";

        const ProgramRun publish = Qorreg({"publish", "--type", "system", "--location", "m.so", "--id", "5e000000-0000-4000-8000-0000000000d1"});
        EXPECT_EQ(1, publish.status);
        EXPECT_EQ("qorreg: cannot publish: " + refused + "\n", publish.errors);
        const ProgramRun import = Qorreg({"import", Name()});
        EXPECT_EQ(1, import.status);
        EXPECT_EQ("qorreg: cannot import " + Name() + ": " + refused + "; nothing was imported\n", import.errors);

        EXPECT_TRUE(TakeSnapshot().empty());
        // A missing target reads as empty, so for the dangling link this would also pass with an
        // empty file created. The next line rules that out.
        EXPECT_EQ(dangling ? "" : "not qorreg's", Contents(target));
        EXPECT_EQ(dangling, !fs::exists(target));
    }
}

TEST_F(OwnFiles, ARecordThatIsNotQorregsOwnIsLeftAloneAndNothingItNamesIsTakenOut) {
    const std::string entry = SystemKey(0);
    // A well-formed record that names an entry really present. Nothing but the state of the file
    // itself can then keep qorreg from taking the entry out.
    qorreg::ImportRecord named;
    named.file = "elsewhere.reg";
    named.entries.emplace_back(kManager, entry);
    const std::string text = qorreg::FormatRecord(named);
    struct Row {
        const char* name;
        // A plain function pointer, so the lambdas can capture nothing and get the record's text
        // as an argument.
        void (*place)(const fs::path& record, const fs::path& target, const std::string& text);
        std::string why;
    };
    const Row rows[] = {
        {"a link to a record", [](const fs::path& record, const fs::path& target, const std::string& content) {
             std::ofstream(target, std::ios::binary) << content;
             fs::create_symlink(target, record);
         }, "it is a symbolic link, which qorreg does not follow"},
        {"another user's file", [](const fs::path& record, const fs::path&, const std::string& content) {
             std::ofstream(record, std::ios::binary) << content;
             // Mode 0600 rules out the complaint about others writing the file, which leaves its
             // owner as the one reason to refuse it.
             ASSERT_EQ(0, chmod(record.c_str(), 0600));
             if (chown(record.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "only the superuser gives a file to another user";
         }, "it belongs to user 65534, not to this user (" + std::to_string(geteuid()) + ")"},
        {"a file others may write", [](const fs::path& record, const fs::path&, const std::string& content) {
             std::ofstream(record, std::ios::binary) << content;
             // Set explicitly, because the umask usually strips the write permission of others
             // from a new file.
             ASSERT_EQ(0, chmod(record.c_str(), 0666));
         }, "users other than its owner may write it"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Clean();
        ClearRegistries();
        PutEntry(kManager, entry, EntryValues("6f000000-0000-4000-8000-000000000000", kSystemType, "m0.so"));
        row.place(record_, target_, text);
        // GTEST_SKIP inside the lambda returns from the lambda alone, so the test has to stop here
        // itself. The row after it is then not run either.
        if (::testing::Test::IsSkipped()) return;
        const Snapshot before = TakeSnapshot();
        const std::string leftAlone = "qorreg: the record of an unfinished import, " + record_.string() + ", is left alone: " + row.why + "\n";

        // Reading goes on with a warning and status 0, while the import below has to refuse, since
        // it would need the record's place for its own.
        const ProgramRun list = Qorreg({"list", "--json"});
        EXPECT_EQ(0, list.status);
        EXPECT_EQ(leftAlone, list.errors);
        const ProgramRun import = Qorreg({"import", Name()});
        EXPECT_EQ(1, import.status);
        EXPECT_EQ(leftAlone + "qorreg: cannot import: what an unfinished import left must be taken out first\n", import.errors);
        EXPECT_EQ(before, TakeSnapshot());
        // The planted record has to stay as it was: still a link, or a file with the same text.
        EXPECT_TRUE(fs::is_symlink(record_) || Contents(record_) == text);
    }
}

TEST_F(OwnFiles, ARecordCutShortIsOfAnImportThatWroteNothingAndGoes) {
    // The entry has the same key as the one in the record. It was there before the import, so
    // going by the cut record would remove an entry the import never wrote.
    PutEntry(kManager, SystemKey(0), EntryValues("6f000000-0000-4000-8000-000000000000", kSystemType, "m0.so"));
    qorreg::ImportRecord named;
    named.entries.emplace_back(kManager, SystemKey(0));
    const std::string text = qorreg::FormatRecord(named);
    // Its writer ended before the record's last line: no entry had been written yet.
    std::ofstream(record_, std::ios::binary) << text.substr(0, text.size() - 4);
    // With write permission for others the record would be left alone for that reason, and the cut
    // would not be what is tested.
    ASSERT_EQ(0, chmod(record_.c_str(), 0600));
    const ProgramRun run = Qorreg({"list", "--json"});
    EXPECT_EQ(0, run.status);
    EXPECT_EQ("qorreg: an import ended before it wrote any entry: none of its entries is in the registry\n", run.errors);
    EXPECT_FALSE(fs::exists(record_));
    EXPECT_EQ(std::vector<std::string>{SystemKey(0)}, qortest::SubkeyNames(kManager));
}

}  // namespace
