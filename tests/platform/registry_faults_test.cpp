// The POSIX store under faults and attack, as its programs meet it: qorreg and qorprobe run as
// processes of their own, each with a deadline, against stores that do not exist, stores damaged
// in every way a file can be, stores other users could have written (naming a module whose
// loading leaves a mark), and stores whose log files are missing. Each program ends, never by a
// signal, with a clear message; nothing is created where nothing was asked for; a module named
// in a store that is not trusted is never loaded.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "file_tree.h"
#include "other_user_posix.h"
#include "qor/platform.h"
#include "run_program.h"

// Tests lay stores out under fresh folders in /tmp, run qorreg, qorprobe or a forked scan on them,
// and compare exit status, messages and the files left behind. Scratch supplies the folder and the
// Qorreg and Probe wrappers, which hand the store over in QOR_REGISTRY and start the program
// through RunWithDeadline. DamagedStores adds one healthy store, built once and damaged in memory;
// UntrustedStores adds a mark file whose existence shows that a module was loaded. Registry calls
// made directly here happen in forked children, so that neither the changed variable nor a crash
// reaches the test process.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Serves as both user and group id. The refusals expected below spell it out as "user nobody (uid
// 65534)", so the number and that name have to agree on the system that runs the tests.
constexpr uid_t kUnprivileged = 65534;
// Long enough for any healthy run, even under the sanitizers; a program still running then
// does not end.
constexpr int kDeadlineSeconds = 60;
// Relative to HKEY_LOCAL_MACHINE. RegFile writes entries below it and ScanInChild enumerates it,
// so both have to use the same text.
constexpr char kManagerPath[] = "Software\\QOR\\System Manager Service Registry 1.0";
// The words qorreg's messages use for the key; they are compared exactly.
constexpr char kManager[] = "the System Manager's registry";

// The effective user is asked because it decides what chown, setuid and file access permit.
bool Superuser() { return geteuid() == 0; }

// The inner block closes the stream, so the bytes are in the file before its mode changes. Setting
// the mode by chmod makes it exact, where a mode given at creation would lose the bits in the
// umask.
void Write(const fs::path& path, const std::string& bytes, mode_t mode = 0600) {
    { std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes; }
    chmod(path.c_str(), mode);
}

using qortest::Contents;
using qortest::Names;
using qortest::Tree;

// ---- programs run with a deadline -------------------------------------------------------------

using Environment = std::map<std::string, std::optional<std::string>>;  // nullopt: unset

// Callers fill this in by position, as in {{"/bin/ln", ...}, {}, {}, true}, so the order of the
// fields matters.
struct Launch {
    std::vector<std::string> args;  // the program first
    Environment environment;        // changes of this process's own
    fs::path folder;                // the working folder; empty: this process's
    bool asOtherUser = false;       // as the unprivileged user (when this is the superuser)
};

// The defaults are also the answer when the program could not be started or had to be killed:
// ended is false and status is -1.
struct ProgramRun {
    bool ended = false;  // before the deadline
    // Set only for a program that ended by itself; one killed at the deadline shows false here, so
    // tests look at ended as well.
    bool signalled = false;
    // The exit status, or -1 without one. 126 means the child could not enter its folder or change
    // its user, 127 that the program could not be executed.
    int status = -1;
    std::string output;
    std::string errors;
};

// Output goes to temporary files and not through pipes: the parent does nothing but poll, and a
// program with much to say would block on a full pipe until the deadline.
ProgramRun RunWithDeadline(const Launch& launch) {
    ProgramRun run;
    char outName[] = "/tmp/qor-faults-out-XXXXXX";
    char errName[] = "/tmp/qor-faults-err-XXXXXX";
    const int out = mkstemp(outName);
    const int err = mkstemp(errName);
    if (out < 0 || err < 0) return run;

    // A map keeps one value for each name, so a change replaces the inherited entry instead of
    // adding a second one for the same name.
    std::map<std::string, std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        // Splits at the first equals sign, since a value may contain more of them: A=b=c becomes
        // the name A and the value b=c.
        const size_t equals = text.find('=');
        if (equals != std::string::npos) env[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [key, value] : launch.environment) {
        if (value) {
            env[key] = *value;
        } else {
            env.erase(key);
        }
    }
    std::vector<std::string> envText;
    for (const auto& [key, value] : env) envText.push_back(key + "=" + value);
    // Pointers are taken once envText is complete, because a growing vector moves its strings and
    // would leave them dangling. The same holds for words and argv below.
    std::vector<char*> envp;
    for (std::string& text : envText) envp.push_back(text.data());
    envp.push_back(nullptr);
    std::vector<std::string> words = launch.args;
    // Replaces the path that is executed as well as the program's own argv[0]. Without superuser
    // rights asOtherUser has no effect and the program runs as the current user.
    if (launch.asOtherUser && Superuser() && !words.empty()) words[0] = qortest::ProgramForOtherUsers(words[0]).string();
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    // Empties the output buffers before the fork, so the child holds no copy of pending text that
    // could come out twice.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        // A program that reads its input meets the end of file at once instead of waiting on a
        // terminal until the deadline.
        const int none = open("/dev/null", O_RDONLY);
        if (none >= 0) dup2(none, STDIN_FILENO);
        if (!launch.folder.empty() && chdir(launch.folder.c_str()) != 0) _exit(126);
        // The user id goes last: once it is given up, the process may no longer change its groups.
        // Skipping setgroups would leave the program the superuser's supplementary groups.
        if (launch.asOtherUser && Superuser() &&
            (setgroups(0, nullptr) != 0 || setgid(kUnprivileged) != 0 || setuid(kUnprivileged) != 0)) {
            _exit(126);
        }
        // Returns only on failure. The _exit after it then ends the child without running the exit
        // handlers or flushing the buffers copied from the test process.
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // The steady clock keeps the deadline right when the wall clock is set during a run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kDeadlineSeconds);
    int status = 0;
    // waitpid with WNOHANG gives 0 while the child runs, its pid once it has ended and a negative
    // number on an error. After a failed fork pid is -1, the loop is skipped and ended stays
    // false.
    while (pid > 0) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            run.ended = true;
            break;
        }
        // The blocking waitpid after SIGKILL collects the child, which would otherwise stay behind
        // as a zombie. Because ended stays false, the status of that kill is not taken for the
        // program's own.
        if (done < 0 || std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (run.ended) {
        run.signalled = WIFSIGNALED(status);
        // A program that dies of SIGSEGV gives signalled true and status -1, which no exit status
        // can equal.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    close(out);
    close(err);
    run.output = Contents(outName);
    run.errors = Contents(errName);
    unlink(outName);
    unlink(errName);
    return run;
}

std::string Program(const char* name) { return (qortest::ProgramFolder() / name).string(); }

// qorreg's messages are lines of its own, on standard error.
bool AllQorregLines(const std::string& errors) {
    // Silence does not count as a message, so a failure without any text is caught.
    if (errors.empty()) return false;
    std::istringstream in(errors);
    for (std::string line; std::getline(in, line);) {
        // Searching backwards from position 0 can match only at the start of the line, which makes
        // this a prefix test.
        if (line.rfind("qorreg: ", 0) != 0) return false;
    }
    // getline accepts a last line without its newline, so the loop alone would pass a message that
    // was cut short.
    return errors.back() == '\n';
}

// A scratch folder for each case, removed afterwards, that other users may pass through.
class Scratch : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qor-faults-XXXXXX";
        // mkdtemp writes the name it chose over the X's in pattern, which is why the folder's name
        // is read from there afterwards.
        ASSERT_NE(nullptr, mkdtemp(pattern));
        folder_ = pattern;
        // mkdtemp gives the folder mode 0700; without this, programs run as the unprivileged user
        // could not reach the stores inside.
        ASSERT_EQ(0, chmod(folder_.c_str(), 0755));
    }
    void TearDown() override {
        // With an error code remove_all reports a failure instead of throwing out of the teardown.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    // qorreg with args against the store named, in the working folder given.
    ProgramRun Qorreg(const std::vector<std::string>& args, const std::optional<std::string>& store, const fs::path& folder = {},
               bool asOtherUser = false, Environment environment = {}) {
        Launch launch{{Program(QOR_REG_FILE)}, std::move(environment), folder, asOtherUser};
        launch.args.insert(launch.args.end(), args.begin(), args.end());
        // Set after the caller's environment is in place, so the store named wins over a
        // QOR_REGISTRY given there. With nullopt the variable is removed, even if this process has
        // one.
        launch.environment["QOR_REGISTRY"] = store;
        return RunWithDeadline(launch);
    }
    // Works as Qorreg does, but qorprobe gets no arguments and runs as the current user.
    ProgramRun Probe(const std::optional<std::string>& store, const fs::path& folder = {}, Environment environment = {}) {
        Launch launch{{Program(QOR_PROBE_FILE)}, std::move(environment), folder};
        launch.environment["QOR_REGISTRY"] = store;
        return RunWithDeadline(launch);
    }

    // Stays empty when a derived SetUp skips before reaching Scratch::SetUp; TearDown still runs
    // then, and remove_all of an empty path removes nothing.
    fs::path folder_;
};

// ---- a store that does not exist ----------------------------------------------------------------

// Makes the store with a key of no concern to the system in it, from a child process.
bool WriteUnrelatedKey(const fs::path& store) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // The variable is changed in the child alone, so the test process and the programs it
        // starts later do not inherit it.
        setenv("QOR_REGISTRY", store.c_str(), 1);
        HKEY key = nullptr;
        const LONG error = RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\QOR Tests\\Unrelated", 0, nullptr, 0,
                                           KEY_ALL_ACCESS, nullptr, &key, nullptr);
        _exit(error == ERROR_SUCCESS ? 0 : 1);
    }
    int status = 0;
    // False if the fork failed, a signal ended the child or the key could not be created.
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The same text as EntryKey(0), used here for an entry that is not there.
constexpr char kKey[] = "5e000000-0000-4000-8000-000000000000";

TEST_F(Scratch, ProgramsReadingAStoreThatDoesNotExistCreateNothingAndSayNothingIsInstalled) {
    // What qorprobe makes of a registry in which nothing is installed: a store that exists but
    // holds nothing of the System Manager's.
    const fs::path existing = folder_ / "existing" / "registry.db";
    // Gives the yardstick for qorprobe: with no store at all it has to end with the same status
    // and output as with a store that holds nothing for it.
    ASSERT_TRUE(WriteUnrelatedKey(existing));
    const ProgramRun empty = Probe(existing.string());
    ASSERT_TRUE(empty.ended);

    const std::string nothing = std::string("qorreg: nothing is installed: ") + kManager + " (HKEY_LOCAL_MACHINE\\" +
                                kManagerPath + ") does not exist yet\n";
    struct Case {
        const char* name;
        std::string store;  // relative names are taken from the case's folder
    };
    // Each program runs with the case's folder as its working folder, so whatever a relative name
    // brings into being would show up in the tree that is compared.
    const Case cases[] = {
        {"a store in folders that do not exist", (folder_ / "case" / "made" / "nested" / "registry.db").string()},
        {"a relative name", "registry.db"},
        {"a relative name in folders that do not exist", "sub/registry.db"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = folder_ / "case";
        fs::create_directories(folder);
        const fs::path out = folder_ / "export.reg";
        const auto before = Tree(folder);
        struct Expected {
            std::vector<std::string> args;
            int status;
            std::string errors;
        };
        // Listing and checking succeed with nothing installed, since nothing is a valid answer.
        // Showing one entry and exporting were asked for something that is not there, so they end
        // with 1.
        const Expected commands[] = {
            {{"list"}, 0, nothing},
            {{"list", "--json"}, 0, nothing},
            {{"show", kKey}, 1, std::string("qorreg: no entry ") + kKey + " in " + kManager + "\n"},
            {{"check"}, 0, std::string("qorreg: check: nothing is installed in ") + kManager + ", so nothing is wrong with it\n"},
            {{"export", out.string()}, 1,
             std::string("qorreg: nothing to export: ") + kManager + " does not exist yet (nothing is installed)\n"},
        };
        for (const Expected& command : commands) {
            SCOPED_TRACE("qorreg " + command.args[0]);
            const ProgramRun run = Qorreg(command.args, c.store, folder);
            ASSERT_TRUE(run.ended);
            EXPECT_EQ(command.status, run.status);
            EXPECT_EQ(command.errors, run.errors);
            EXPECT_EQ(Names(before), Names(Tree(folder))) << "a read created something";
            // The export file would lie outside the case's folder, where the comparison of trees
            // cannot see it, so it needs a check of its own.
            EXPECT_FALSE(fs::exists(out));
        }
        const ProgramRun probe = Probe(c.store, folder);
        ASSERT_TRUE(probe.ended);
        EXPECT_EQ(empty.status, probe.status);
        EXPECT_EQ(empty.output, probe.output);
        EXPECT_EQ(Names(before), Names(Tree(folder))) << "qorprobe created something";
        fs::remove_all(folder);
    }
}

// ---- damaged stores -----------------------------------------------------------------------------

constexpr int kEntries = 1001;
// Damage is done in units of this size, and the bytes before the first multiple of it are treated
// as the header page.
constexpr size_t kPage = 2048;

// The number fills the last group with twelve digits, so 7 gives
// 5e000000-0000-4000-8000-000000000007. The 36 characters and the terminator fit in the 40 bytes.
std::string EntryKey(int n) {
    char key[40];
    std::snprintf(key, sizeof key, "5e000000-0000-4000-8000-%012d", n);
    return key;
}

// Covers the numbers from first up to, but not including, first + count. RegFile(0, 1001) makes
// entries 0 to 1000, and RegFile(1011, 1) makes one that is not among them, so importing it adds
// an entry.
std::string RegFile(int first, int count) {
    std::string text = "Windows Registry Editor Version 5.00\r\n\r\n";
    for (int n = first; n < first + count; ++n) {
        text += std::string("[HKEY_LOCAL_MACHINE\\") + kManagerPath + "\\" + EntryKey(n) + "]\r\n";
        text += "\"ServiceObjectID\"=\"" + EntryKey(n) + "\"\r\n";
        text += "\"ServiceObjectTypeID\"=\"236b6b10-a096-11d0-88fe-00a024e8a766\"\r\n";
        text += "\"Profile\"=\"profile " + std::to_string(n) + "\"\r\n";
        text += "\"ModuleTypeID\"=\"07a17523-a626-11d0-b11f-0020af27a837\"\r\n";
        text += "\"ModuleLocation\"=\"qor-damaged-store-module-" + std::to_string(n) + "\"\r\n";
        text += "\"CharSetEncodingID\"=\"1000\"\r\n\r\n";
    }
    return text;
}

// make gets the healthy bytes and returns a damaged string of its own, leaving the shared original
// as it was for the next case.
struct Damage {
    std::string name;
    std::function<std::string(const std::string& healthy)> make;
};

// Gives 31 cases: twenty of flipped bits, four truncated, four zeroed, and three whose contents
// are replaced wholly or after the first page. The seeds are fixed, so a case that fails can be
// repeated from its name.
std::vector<Damage> Damages() {
    std::vector<Damage> damages;
    // Random bits flipped, the header page spared so that the file still reads as a database.
    for (unsigned seed = 1; seed <= 20; ++seed) {
        // The seed is captured by value, because the function is called after the loop has ended.
        damages.push_back({"100 bits flipped, seed " + std::to_string(seed), [seed](std::string bytes) {
                               std::mt19937 random(seed);
                               for (int flip = 0; flip < 100; ++flip) {
                                   // Gives positions from kPage to the last byte. The store must
                                   // be longer than one page, or the remainder would be taken by
                                   // zero; the fixture's SetUp checks that.
                                   const size_t at = kPage + random() % (bytes.size() - kPage);
                                   // Flips one bit, chosen by a shift of 0 to 7. Hitting the same
                                   // bit twice restores it, so 100 is the most that can differ.
                                   bytes[at] = static_cast<char>(bytes[at] ^ (1 << (random() % 8)));
                               }
                               return bytes;
                           }});
    }
    // The values 0 and 1 are markers and not fractions: 0 keeps one page and 1 drops the last one.
    // Between them the number is the share kept, so 0.25 of 400 pages keeps 100.
    for (const auto& [name, keep] : std::vector<std::pair<std::string, double>>{
             {"the header page only", 0}, {"a quarter", 0.25}, {"a half", 0.5}, {"all but the last page", 1}}) {
        // An ordinary copy for the lambda to capture, since capturing a structured binding is not
        // allowed before C++20.
        const double part = keep;
        damages.push_back({"truncated to " + name, [part](const std::string& bytes) {
                               const size_t pages = bytes.size() / kPage;
                               const size_t keptPages =
                                   part == 0 ? 1 : part == 1 ? pages - 1 : static_cast<size_t>(static_cast<double>(pages) * part);
                               return bytes.substr(0, keptPages * kPage);
                           }});
    }
    for (const auto& [name, first, count] : std::vector<std::tuple<std::string, double, size_t>>{
             {"the second page", 0, 1}, {"a page in the middle", 0.5, 1}, {"the last page", 1, 1}, {"ten pages", 0.3, 10}}) {
        const double where = first;
        const size_t pages = count;
        damages.push_back({"zeroed: " + name, [where, pages](std::string bytes) {
                               const size_t total = bytes.size() / kPage;
                               // Page numbers start at 0, so the marker 0 means page 1, which
                               // spares the header, and 1 means the last page. With 400 pages, 0.5
                               // gives page 200.
                               const size_t at = where == 0 ? 1 : where == 1 ? total - 1 : static_cast<size_t>(static_cast<double>(total) * where);
                               // Each page is replaced by as many zero bytes, so the pages behind
                               // it keep their places and the file its length. The bound on total
                               // stops a run of pages at the end of the file.
                               for (size_t p = at; p < at + pages && p < total; ++p) bytes.replace(p * kPage, kPage, kPage, '\0');
                               return bytes;
                           }});
    }
    damages.push_back({"garbage of the store's size", [](const std::string& healthy) {
                           std::mt19937 random(4242);
                           std::string bytes(healthy.size(), '\0');
                           for (char& c : bytes) c = static_cast<char>(random());
                           return bytes;
                       }});
    damages.push_back({"its header page, then garbage", [](std::string bytes) {
                           std::mt19937 random(2424);
                           for (size_t at = kPage; at < bytes.size(); ++at) bytes[at] = static_cast<char>(random());
                           return bytes;
                       }});
    damages.push_back({"text", [](const std::string&) { return std::string("not a registry store at all\n"); }});
    return damages;
}

// Importing the entries is done once for the suite; the tests damage copies of the result in
// memory.
class DamagedStores : public Scratch {
protected:
    // Runs before the first test, when no Scratch folder exists, and so makes and removes one of
    // its own. If a step fails, healthy_ stays null and SetUp fails each test instead of letting
    // it use a missing store.
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/qor-faults-healthy-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        const fs::path folder = pattern;
        Write(folder / "entries.reg", RegFile(0, kEntries));
        Launch launch{{Program(QOR_REG_FILE), "import", (folder / "entries.reg").string()}};
        launch.environment["QOR_REGISTRY"] = (folder / "registry.db").string();
        const ProgramRun made = RunWithDeadline(launch);
        ASSERT_EQ(0, made.status) << made.errors;
        // Read after qorreg has ended, and from registry.db alone, so the damaged copies are laid
        // out without -wal and -shm files beside them.
        healthy_ = new std::string(Contents(folder / "registry.db"));
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    static void TearDownTestSuite() {
        delete healthy_;
        // Cleared so that a repeated run of the suite cannot mistake the freed string for a store.
        healthy_ = nullptr;
    }
    void SetUp() override {
        Scratch::SetUp();
        ASSERT_NE(nullptr, healthy_);
        // The arithmetic in Damages needs this: more than one page for the random positions, and
        // enough pages for a quarter, a half and the middle to be different places.
        ASSERT_GT(healthy_->size(), 100 * kPage) << "a store of many pages";
    }

    // Owned by the suite and null outside it; the tests read it and do not change it.
    static std::string* healthy_;
};

std::string* DamagedStores::healthy_ = nullptr;

// The subkeys of the System Manager's key path, read by the platform's calls in a child process:
// how many came, the error that ended them, and whether they ended at all (within a bound on
// the names, and before the deadline).
struct Scan {
    // Stays false when the bound on the names was reached, and also when the child crashed, was
    // killed or sent no report.
    bool ended = false;
    long names = 0;
    LONG error = ERROR_SUCCESS;
};

Scan ScanInChild(const fs::path& store) {
    // 100100 names. An enumeration that goes round in circles on damaged pages is caught by this
    // count, well before it would fill the deadline.
    constexpr long kBound = 100 * kEntries;
    int report[2];
    if (pipe(report) != 0) return {};
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        setenv("QOR_REGISTRY", store.c_str(), 1);
        Scan scan;
        HKEY key = nullptr;
        scan.error = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kManagerPath, 0, KEY_READ, &key);
        // A failed open skips the loop and counts as an end with no names. If names keep coming,
        // the loop stops one past the bound with error still ERROR_SUCCESS, which leaves ended
        // false.
        while (scan.error == ERROR_SUCCESS && scan.names <= kBound) {
            char name[64];
            // Set anew for each call, because the call replaces the size of the buffer with the
            // length of the name it returned.
            DWORD length = sizeof name;
            scan.error = RegEnumKeyExA(key, static_cast<DWORD>(scan.names), name, &length, nullptr, nullptr, nullptr, nullptr);
            if (scan.error == ERROR_SUCCESS) ++scan.names;
        }
        scan.ended = scan.error != ERROR_SUCCESS;
        // The struct crosses the pipe as raw bytes, which works because both ends are the same
        // program and it holds no pointers. A text or container field would break this.
        if (write(report[1], &scan, sizeof scan) != sizeof scan) _exit(2);
        _exit(0);
    }
    // With the parent's copy of the writing end closed, no writer is left once the child has gone,
    // so the read below cannot wait for more.
    close(report[1]);
    Scan scan;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kDeadlineSeconds);
    int status = 0;
    bool exited = false;
    while (pid > 0 && !exited) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        exited = done == pid;
        if (exited) break;
        if (done < 0 || std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    Scan reported;
    // A report counts only if the child exited with 0 and the whole struct arrived; otherwise the
    // default Scan is returned, which the test takes as a scan that did not end.
    if (exited && WIFEXITED(status) && WEXITSTATUS(status) == 0 && read(report[0], &reported, sizeof reported) == sizeof reported) {
        scan = reported;
    }
    close(report[0]);
    return scan;
}

TEST_F(DamagedStores, EveryScanOfADamagedStoreEnds) {
    int n = 0;
    for (const Damage& damage : Damages()) {
        SCOPED_TRACE(damage.name);
        const fs::path store = folder_ / ("scan" + std::to_string(++n)) / "registry.db";
        fs::create_directories(store.parent_path());
        Write(store, damage.make(*healthy_));
        const Scan scan = ScanInChild(store);
        EXPECT_TRUE(scan.ended) << scan.names << " names, and no end";
        // At most every subkey once, and an end that is the end or the damage found.
        EXPECT_LE(scan.names, kEntries);
        // ERROR_NO_MORE_ITEMS is the ordinary end of an enumeration. Any other error, including
        // one from opening the key, has to be ERROR_BADDB.
        if (scan.error != ERROR_NO_MORE_ITEMS) {
            EXPECT_EQ(ERROR_BADDB, scan.error);
        }
        fs::remove_all(store.parent_path());
    }
}

// Each of the ten commands meets each kind of damage on a fresh copy of the store, since several
// of them write and would change what the next one finds. Success is allowed too, as damage may
// lie where a command does not look.
TEST_F(DamagedStores, EveryProgramOnADamagedStoreEndsWithAClearMessage) {
    // Entry 1011 is not in the healthy store, so the import has something to add.
    Write(folder_ / "new.reg", RegFile(kEntries + 10, 1), 0644);
    const std::vector<std::vector<std::string>> commands = {
        {"list"},
        {"list", "--json"},
        {"show", EntryKey(0)},
        {"check"},
        {"export", "{out}"},
        {"publish", "--type", "docspace", "--location", "m.so"},
        {"unpublish", EntryKey(0)},
        {"import", (folder_ / "new.reg").string()},
        {"install-example"},
        {"uninstall-example"},
    };
    int n = 0;
    for (const Damage& damage : Damages()) {
        SCOPED_TRACE(damage.name);
        const std::string bytes = damage.make(*healthy_);
        for (const auto& command : commands) {
            const fs::path folder = folder_ / ("run" + std::to_string(++n));
            fs::create_directories(folder);
            const fs::path store = folder / "registry.db";
            Write(store, bytes);
            std::vector<std::string> args = command;
            for (std::string& arg : args) {
                // The folder differs from run to run and is unknown when the table of commands is
                // built, so the placeholder is filled in here.
                if (arg == "{out}") arg = (folder / "export.reg").string();
            }
            const ProgramRun run = Qorreg(args, store.string(), folder);
            SCOPED_TRACE("qorreg " + command[0] + (command.size() > 1 ? " " + command[1] : ""));
            EXPECT_TRUE(run.ended) << "it did not end";
            EXPECT_FALSE(run.signalled) << "ended by a signal";
            // Besides other statuses of qorreg, this rules out the 126 and 127 of a child that
            // never became qorreg.
            EXPECT_TRUE(run.status == 0 || run.status == 1) << run.status;
            if (run.status != 0) {
                EXPECT_TRUE(AllQorregLines(run.errors)) << "errors: " << run.errors;
            }
            fs::remove_all(folder);
        }
        const fs::path folder = folder_ / ("run" + std::to_string(++n));
        fs::create_directories(folder);
        Write(folder / "registry.db", bytes);
        const ProgramRun probe = Probe((folder / "registry.db").string(), folder);
        EXPECT_TRUE(probe.ended) << "qorprobe did not end";
        EXPECT_FALSE(probe.signalled) << "qorprobe ended by a signal";
        if (probe.status != 0) {
            // qorprobe reports on standard output. The leading newline demands that ERROR: starts
            // a line after the first, not that it merely occurs somewhere in the text.
            EXPECT_NE(std::string::npos, probe.output.find("\nERROR: ")) << "qorprobe failed without saying what";
        }
        fs::remove_all(folder);
    }
}

// ---- stores that may not be trusted ---------------------------------------------------------------

constexpr char kMarkerSystem[] = "5a5a0000-0000-4000-8000-00000000cafe";

// Stores naming a module whose loading leaves a mark, laid out as another user (the unprivileged
// one) could have left them, and the superuser's programs run on them.
class UntrustedStores : public Scratch {
protected:
    void SetUp() override {
        // Returns before Scratch::SetUp, so a skipped test makes no folder.
        if (!Superuser()) GTEST_SKIP() << "needs another user's files: run as the superuser, as CI does";
        Scratch::SetUp();
        // Just a name at this point: the file appears when the marker module is loaded with this
        // path in QOR_TEST_MARKER.
        mark_ = folder_ / "mark";
    }

public:
    // Publishes the system of the marker module into the store, as the user given.
    void PublishMarker(const std::string& store, bool asOtherUser, Environment environment = {}) {
        // An empty store name leaves QOR_REGISTRY unset instead of setting it to empty text. With
        // asOtherUser the store's files belong to the unprivileged user, who must be able to write
        // where they go.
        const ProgramRun run = Qorreg({"publish", "--type", "system", "--location", Program(QOR_MARKER_MODULE_FILE), "--id", kMarkerSystem},
                               store.empty() ? std::optional<std::string>() : store, {}, asOtherUser, std::move(environment));
        ASSERT_EQ(0, run.status) << run.errors;
        ASSERT_FALSE(fs::exists(mark_)) << "publishing loaded the module";
    }
    // A folder of the case, with the mode and owner given.
    fs::path Folder(const std::string& name, mode_t mode, bool othersOwn = false) {
        const fs::path folder = folder_ / name;
        fs::create_directories(folder);
        // chmod sets the sticky and write bits of a mode such as 01777 exactly; modes given at
        // creation are cut down by the umask.
        chmod(folder.c_str(), mode);
        if (othersOwn) {
            // An EXPECT, because the ASSERT macros return without a value and cannot be used in a
            // function that returns a path.
            EXPECT_EQ(0, lchown(folder.c_str(), kUnprivileged, kUnprivileged));
        }
        return folder;
    }
    // Tells the marker module where to leave its mark; the programs under test get this
    // environment.
    Environment Marked(Environment environment = {}) {
        environment["QOR_TEST_MARKER"] = mark_.string();
        return environment;
    }

    fs::path mark_;
};

// lchown changes a symbolic link itself and not the file it points to.
void GiveAway(const fs::path& path) { ASSERT_EQ(0, lchown(path.c_str(), kUnprivileged, kUnprivileged)) << path; }

// The refused cases prove something only because one trusted case runs the same way and must leave
// the mark; without it, a module that failed to load for some other reason would look like a
// refusal.
TEST_F(UntrustedStores, TheSuperusersProgramsRefuseThemAndNeverLoadTheirModules) {
    const std::string nobody = "user nobody (uid 65534), not to you or root";
    struct Case {
        const char* name;
        // Lays the store out; gives its name for QOR_REGISTRY and fills in why it is not used.
        std::function<std::string(UntrustedStores& t, const fs::path& c, std::string& why)> layout;
        bool trusted = false;
    };
    // The layouts receive the fixture as UntrustedStores&. Through a reference to the base class a
    // test may not use protected members, which is why the helpers are public.
    const Case cases[] = {
        {"a store another user owns",
         [&](UntrustedStores& t, const fs::path& c, std::string& why) {
             const fs::path store = t.Folder(c.filename().string(), 0755) / "registry.db";
             t.PublishMarker(store.string(), false);
             // The log files change hands as well, so the whole store is the other user's.
             // GiveAway fails on a missing file, so this relies on publishing leaving both of them
             // behind.
             for (const char* suffix : {"", "-wal", "-shm"}) GiveAway(store.string() + suffix);
             why = "it belongs to " + nobody;
             return store.string();
         }},
        {"in a folder others may write",
         [&](UntrustedStores& t, const fs::path& c, std::string& why) {
             const fs::path folder = t.Folder(c.filename().string(), 0755);
             t.PublishMarker((folder / "registry.db").string(), false);
             // The folder is opened up after publishing, because a store in such a folder is just
             // what the programs refuse.
             chmod(folder.c_str(), 0777);
             why = "its folder " + folder.string() + " may be written by other users and is not sticky (mode 0777)";
             return (folder / "registry.db").string();
         }},
        {"another user's store in a sticky folder others may write",
         [&](UntrustedStores& t, const fs::path& c, std::string& why) {
             const fs::path folder = t.Folder(c.filename().string(), 01777);
             t.PublishMarker((folder / "registry.db").string(), true);
             why = "it belongs to " + nobody;
             return (folder / "registry.db").string();
         }},
        {"the superuser's own store in a sticky folder others may write",
         [&](UntrustedStores& t, const fs::path& c, std::string&) {
             // The sticky bit keeps other users from removing or renaming a file that is not
             // theirs, so a store the superuser owns is accepted here although anyone may write to
             // the folder.
             const fs::path folder = t.Folder(c.filename().string(), 01777);
             t.PublishMarker((folder / "registry.db").string(), false);
             return (folder / "registry.db").string();
         },
         true},
        {"reached through another user's symbolic link",
         [&](UntrustedStores& t, const fs::path& c, std::string& why) {
             // The store itself would be accepted, being the superuser's in a folder others cannot
             // write. The link's owner is the one reason for the refusal.
             const fs::path real = t.Folder(c.filename().string() + "-real", 0755) / "registry.db";
             t.PublishMarker(real.string(), false);
             const fs::path open = t.Folder(c.filename().string(), 01777);
             // ln runs as the unprivileged user so that the link belongs to them.
             const ProgramRun linked = RunWithDeadline({{"/bin/ln", "-s", real.string(), (open / "registry.db").string()}, {}, {}, true});
             EXPECT_EQ(0, linked.status) << linked.errors;
             why = "it is reached through the symbolic link " + (open / "registry.db").string() + ", which belongs to " + nobody;
             return (open / "registry.db").string();
         }},
        {"in a folder another user made in advance, the store made there by them",
         [&](UntrustedStores& t, const fs::path& c, std::string& why) {
             // Only state is handed over here. The qor folder inside is made by the other user's
             // publishing, so it is theirs too, and it is the folder the refusal names.
             const fs::path state = t.Folder(c.filename().string(), 0755) / "state";
             fs::create_directories(state);
             GiveAway(state);
             const fs::path store = state / "qor" / "registry.db";
             t.PublishMarker(store.string(), true);
             why = "its folder " + (state / "qor").string() + " belongs to " + nobody;
             return store.string();
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path caseFolder = folder_ / ("case" + std::to_string(++n));
        std::string why;
        // Runs before the programs under test, since it both makes the store and fills in why,
        // which the expected refusal is put together from.
        const std::string store = c.layout(*this, caseFolder, why);
        const std::string& shown = store;
        const Environment environment = Marked();
        const std::optional<std::string> named = store;
        const std::string refusal = "the registry store " + shown + " is not used: " + why +
                                    " (the platform answers ERROR_ACCESS_DENIED (5))\n";

        // The three programs run before the mark is looked at, so one check covers a load by any
        // of them.
        const ProgramRun check = Qorreg({"check"}, named, {}, false, environment);
        const ProgramRun list = Qorreg({"list"}, named, {}, false, environment);
        const ProgramRun probe = Probe(named, {}, environment);
        ASSERT_TRUE(check.ended && list.ended && probe.ended);
        if (c.trusted) {
            EXPECT_TRUE(fs::exists(mark_)) << "a trusted store's module was not loaded: the mark shows nothing";
            EXPECT_EQ(0, list.status) << list.errors;
            // A mark left here would make the next case look as if its module had been loaded.
            fs::remove(mark_);
            continue;
        }
        EXPECT_EQ(1, check.status);
        EXPECT_EQ(std::string("qorreg: cannot check ") + kManager + ": " + refusal, check.errors);
        EXPECT_EQ(1, list.status);
        EXPECT_EQ(std::string("qorreg: cannot read ") + kManager + ": " + refusal, list.errors);
        EXPECT_EQ("", list.output);
        EXPECT_FALSE(probe.signalled);
        EXPECT_FALSE(fs::exists(mark_)) << "a module named in a store that may not be trusted was loaded";
        fs::remove(mark_);
    }
}

// Installing writes to the store, so following the link would change a file the superuser owns.
// The test therefore checks that file's contents as well as the refusal.
TEST_F(UntrustedStores, InstallingTheExampleThroughAnotherUsersLinkLeavesTheSuperusersFileAlone) {
    const fs::path precious = Folder("own", 0755) / "precious";
    Write(precious, "the superuser's own file\n", 0644);
    const fs::path open = Folder("open", 01777);
    const fs::path link = open / "registry.db";
    const ProgramRun linked = RunWithDeadline({{"/bin/ln", "-s", precious.string(), link.string()}, {}, {}, true});
    ASSERT_EQ(0, linked.status) << linked.errors;

    const ProgramRun run = Qorreg({"install-example"}, link.string());
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(1, run.status);
    EXPECT_EQ(std::string("qorreg: cannot read ") + kManager + ": the registry store " + link.string() +
                  " is not used: it is reached through the symbolic link " + link.string() +
                  ", which belongs to user nobody (uid 65534), not to you or root (the platform answers ERROR_ACCESS_DENIED (5))\n",
              run.errors);
    EXPECT_EQ("the superuser's own file\n", Contents(precious));
    // Names alone are compared, so the empty contents given for registry.db do not matter. A log
    // file made next to the link would show up here.
    EXPECT_EQ(Names({{"registry.db", ""}}), Names(Tree(open))) << "something was made beside the link";
}

// ---- a store copied without its log files --------------------------------------------------------

TEST_F(Scratch, AReaderOfAStoreWithoutItsLogFilesIsToldWhatIsMissingAndWhatHelps) {
    if (!Superuser()) GTEST_SKIP() << "needs a store of another user: run as the superuser, as CI does";
    const fs::path written = folder_ / "written" / "registry.db";
    fs::create_directories(written.parent_path());
    ASSERT_EQ(0, Qorreg({"publish", "--type", "docspace", "--location", "m.so"}, written.string()).status);
    const fs::path store = folder_ / "alone" / "registry.db";
    fs::create_directories(store.parent_path());
    chmod(store.parent_path().c_str(), 0755);
    // Copies the main file alone. Mode 0644 lets the other user read it, while the folder's 0755
    // keeps that user from creating the missing log files beside it.
    Write(store, Contents(written), 0644);

    const ProgramRun refused = Qorreg({"list"}, store.string(), {}, true);
    ASSERT_TRUE(refused.ended);
    EXPECT_EQ(1, refused.status);
    EXPECT_EQ(std::string("qorreg: cannot read ") + kManager + ": its log files " + store.string() + "-wal and " +
                  store.string() + "-shm are missing beside the registry store " + store.string() +
                  " and this user may not create them; its owner, user root (uid 0), opening it once (qorreg check, say) "
                  "restores them (the platform answers ERROR_ACCESS_DENIED (5))\n",
              refused.errors);

    // Its owner opens it once, as the message says; then the reader reads it.
    const ProgramRun owner = Qorreg({"check"}, store.string());
    // The status of check is left open: the entry names m.so, a module this test does not make.
    // What counts is that the owner has opened the store.
    ASSERT_TRUE(owner.ended);
    EXPECT_FALSE(owner.signalled);
    // The same user and command as the refused run, so the difference comes from the owner's visit
    // alone: the log files are back and stay after qorreg ends.
    const ProgramRun read = Qorreg({"list"}, store.string(), {}, true);
    EXPECT_EQ(0, read.status) << read.errors;
    EXPECT_NE(std::string::npos, read.output.find("docspace"));
}

// ---- a store path longer than the system allows ----------------------------------------------------

TEST_F(Scratch, AStorePathLongerThanTheSystemAllowsIsRefusedClearlyLeavingNothing) {
    // The start is 27 bytes long and each round adds 201, so the loop stops after 21 rounds at
    // 4248, and the file name makes it 4260. Each folder name has 200 characters, within the usual
    // limit of 255 for one name, so it is the length of the whole path that is refused.
    std::string store = (folder_ / "deep").string();
    while (store.size() < 4100) store += "/" + std::string(200, 'd');
    store += "/registry.db";
    Write(folder_ / "new.reg", RegFile(kEntries + 20, 1), 0644);
    const ProgramRun run = Qorreg({"import", (folder_ / "new.reg").string()}, store);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(1, run.status);
    EXPECT_NE(std::string::npos, run.errors.find("the registry store " + store + " cannot be used: its full path is " +
                                                 std::to_string(store.size()) + " bytes long, more than the system allows (4091)"))
        << run.errors;
    EXPECT_TRUE(AllQorregLines(run.errors)) << run.errors;
    // deep is the topmost folder of the path, so its absence shows that the length was refused
    // before any folder was made.
    EXPECT_FALSE(fs::exists(folder_ / "deep"));
}

}  // namespace
