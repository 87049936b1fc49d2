// The registry emulation's own side: the store file, the processes and threads sharing it,
// the handle table, and the choices it makes where the platform would crash or is laxer than
// documented. A store is chosen once per process, so each case that needs a store of its own
// runs a case of this binary in a child process pointed at it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <grp.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "qor/platform.h"
#include "registry_tree.h"

// The C library's own environment array, which the program has to declare itself. It must stand
// outside the unnamed namespace, where the same declaration would name a different variable.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using qortest::DeleteRegistryTree;

// Only the presence of this variable counts, not its value. RunInChild sets it; in an ordinary run
// of the whole binary it is absent, so the InChildProcess cases skip themselves instead of running
// against the wrong store.
constexpr char kChildMarker[] = "QOR_STORE_TEST_CHILD";
constexpr char kPopulated[] = "Software\\QOR Tests\\Store\\Populated";

using Environment = std::map<std::string, std::optional<std::string>>;  // nullopt: unset

// Runs InChildProcess.<name> of this binary with the environment changed as given; the
// child's exit status (0 when its case passed).
int RunInChild(const std::string& name, const Environment& changes) {
    // The child's environment is built as a copy and this process's own is left alone. Several
    // threads call RunInChild at once in the sharing cases, and changing the shared environment
    // with setenv would let them disturb each other.
    std::map<std::string, std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        // Splits at the first equals sign, so A=b=c gives the name A and the value b=c. An entry
        // without one is left out of the copy.
        const size_t equals = text.find('=');
        if (equals != std::string::npos) env[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [key, value] : changes) {
        if (value) {
            env[key] = *value;
        } else {
            env.erase(key);
        }
    }
    env[kChildMarker] = "1";
    std::vector<std::string> envText;
    for (const auto& [key, value] : env) envText.push_back(key + "=" + value);
    std::vector<char*> envp;
    // The pointers go into the strings of envText, so they are taken only once that vector is
    // complete: growing it later could move the strings and leave envp dangling. The null pointer
    // added next ends the array, as posix_spawn requires.
    for (auto& text : envText) envp.push_back(text.data());
    envp.push_back(nullptr);

    // Names the running binary itself, whatever path it was started by and whatever the working
    // folder is.
    std::string program = "/proc/self/exe";
    std::string filter = "--gtest_filter=InChildProcess." + name;
    char* argv[] = {program.data(), filter.data(), nullptr};
    pid_t pid = 0;
    // Every failure to start, wait for or properly end the child comes out as -1. An exit status
    // lies between 0 and 255, so the callers' comparison with 0 catches it and a message shows
    // which kind it was.
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool InChild() { return std::getenv(kChildMarker) != nullptr; }

// GTEST_SKIP returns from the function it stands in, so this has to be a macro used directly in
// the body of a case; in a helper function it would leave only the helper and the case would go
// on.
#define ONLY_IN_CHILD() \
    if (!InChild()) GTEST_SKIP() << "a step of another case, run in a process of its own"

// Follows links, and strips the file type but keeps the sticky, setuid and setgid bits: 0100600
// becomes 0600. For a missing file every bit is set, which no masked mode can equal, so a
// comparison fails instead of matching by chance.
mode_t Mode(const fs::path& path) {
    struct stat info{};
    if (stat(path.c_str(), &info) != 0) return static_cast<mode_t>(-1);
    return info.st_mode & 07777;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A folder of its own for each case, removed afterwards.
class StoreFiles : public testing::Test {
protected:
    // mkdtemp writes the chosen name over the X's, so the pattern has to be an array that may be
    // written, not a pointer to a literal.
    void SetUp() override {
        char pattern[] = "/tmp/qor-store-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        folder_ = pattern;
    }
    // Cases leave files and folders without write permission, and an ordinary user cannot empty a
    // folder that lacks it. The owner's rights are therefore added back before the removal. The
    // error code keeps a failure here from throwing out of the fixture.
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
        // EXPECT and not ASSERT, because an ASSERT returns without a value and so cannot stand in
        // a function that returns one. If the child fails, the caller still gets the path and its
        // own checks fail as well.
        EXPECT_EQ(0, RunInChild("Populate", {{"QOR_REGISTRY", store.string()}}));
        return store;
    }

    fs::path folder_;
};

// ---- steps run in child processes -----------------------------------------------------------

TEST(InChildProcess, Populate) {
    ONLY_IN_CHILD();
    HKEY key = nullptr;
    // Create opens the key when it is there already, so this step can run twice on one store with
    // the same result; the machine-wide reader case depends on that.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, kPopulated, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                             &key, nullptr));
    // The size counts the terminator: six letters and a zero make 7.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "Value", 0, REG_SZ, reinterpret_cast<const BYTE*>("stored"), 7));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
}

// A writer changing what Populate left.
TEST(InChildProcess, Rewrite) {
    ONLY_IN_CHILD();
    HKEY key = nullptr;
    // Opens instead of creating, so that the step fails if Populate has not run on this store
    // before. KEY_SET_VALUE is the one right it needs.
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPopulated, 0, KEY_SET_VALUE, &key));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "Value", 0, REG_SZ, reinterpret_cast<const BYTE*>("rewritten"), 10));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
}

// What Populate left.
void ExpectPopulated() {
    // A failed ASSERT leaves only this helper and the calling case goes on, but the failure is
    // recorded all the same, so the child's exit status is not 0.
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPopulated, 0, KEY_READ, &key));
    char text[16] = {};
    DWORD size = sizeof text;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "Value", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size));
    EXPECT_STREQ("stored", text);
    RegCloseKey(key);
}

TEST(InChildProcess, ReadPopulated) {
    ONLY_IN_CHILD();
    ExpectPopulated();
}

TEST(InChildProcess, ReadOnlyStore) {
    ONLY_IN_CHILD();
    ExpectPopulated();
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPopulated, 0, KEY_READ, &key));
    // This handle was opened for reading, so the refusal could come from its rights alone. The
    // calls further down ask for write access itself, which shows that the store refuses too.
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegSetValueExA(key, "Value", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2));
    RegCloseKey(key);

    HKEY parent = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\QOR Tests\\Store", 0, KEY_READ, &parent));
    char name[32];
    DWORD length = sizeof name;
    EXPECT_EQ(ERROR_SUCCESS, RegEnumKeyExA(parent, 0, name, &length, nullptr, nullptr, nullptr, nullptr));
    // Populate left a single subkey here, so index 0 must be that one.
    EXPECT_STREQ("Populated", name);

    // Every way of asking to write is refused; opening for reading still works.
    HKEY out = nullptr;
    DWORD disposition = 0;
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPopulated, 0, KEY_READ | KEY_WRITE, &out));
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPopulated, 0, KEY_ALL_ACCESS, &out));
    // Asking for KEY_READ does not help, because making the key is itself a write. Compare the
    // create of the existing key below, which succeeds with the same rights since it has nothing
    // to make.
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegCreateKeyExA(parent, "New", 0, nullptr, 0, KEY_READ, nullptr, &out, nullptr));
    EXPECT_EQ(ERROR_ACCESS_DENIED,
              RegCreateKeyExA(parent, "Populated", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &out, nullptr));
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(parent, "Populated", 0, nullptr, 0, KEY_READ, nullptr, &out, &disposition));
    EXPECT_EQ(static_cast<DWORD>(REG_OPENED_EXISTING_KEY), disposition);
    RegCloseKey(out);
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyA(parent, "Populated"));
    // The predefined root needs no opening, so no check at opening time could have caught this
    // write; it has to be refused in the call that sets the value.
    EXPECT_EQ(ERROR_ACCESS_DENIED,
              RegSetValueExA(HKEY_LOCAL_MACHINE, "Value", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2));
    // Opening with the greatest rights allowed gives a reader.
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPopulated, 0, MAXIMUM_ALLOWED, &out));
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegSetValueExA(out, "Value", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2));
    RegCloseKey(out);
    RegCloseKey(parent);
}

TEST(InChildProcess, EmptyReadOnlyStore) {
    ONLY_IN_CHILD();
    HKEY out = nullptr;
    char name[32];
    DWORD length = sizeof name;
    // The store is a file of zero bytes. Reads must take it for a registry without keys: the scan
    // ends at once, a key is not found, and only the create reports the missing permission.
    EXPECT_EQ(ERROR_NO_MORE_ITEMS, RegEnumKeyExA(HKEY_LOCAL_MACHINE, 0, name, &length, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ, &out));
    EXPECT_EQ(ERROR_ACCESS_DENIED,
              RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, nullptr, 0, KEY_READ, nullptr, &out, nullptr));
}

TEST(InChildProcess, CorruptStore) {
    ONLY_IN_CHILD();
    HKEY out = nullptr;
    EXPECT_EQ(ERROR_BADDB, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ, &out));
    EXPECT_EQ(ERROR_BADDB,
              RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &out, nullptr));
    EXPECT_EQ(ERROR_BADDB, RegSetValueExA(HKEY_LOCAL_MACHINE, "V", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2));
    // Closing a predefined root succeeds although every call that needs the store has just failed,
    // so it must not depend on the store being readable.
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(HKEY_LOCAL_MACHINE));
}

constexpr char kConcurrent[] = "Software\\QOR Tests\\Store Concurrency";
constexpr int kWriters = 4;
constexpr int kKeysPerWriter = 40;

// Gives each pair of writer and number a key of its own: writer 2 and number 7 make the subkey
// w2-7. No two writers touch the same key, so what is tested is the sharing of the store and not a
// race for one value.
std::string WriterKey(int writer, int n) {
    return std::string(kConcurrent) + "\\w" + std::to_string(writer) + "-" + std::to_string(n);
}

// Creates keys and values one call at a time, each call a transaction of its own.
void WriteKeys(int writer) {
    // Run by the Writer step in processes of its own and by the threads of
    // ThreadsShareTheConnection, so it keeps no state outside its own variables.
    for (int n = 0; n < kKeysPerWriter; ++n) {
        HKEY key = nullptr;
        const std::string path = WriterKey(writer, n);
        ASSERT_EQ(ERROR_SUCCESS,
                  RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr))
            << path;
        // The number tells which writer made the key: writer 3 with n 39 stores 3039. The numbers
        // stay distinct as long as kKeysPerWriter does not exceed 1000.
        const DWORD number = static_cast<DWORD>(writer * 1000 + n);
        EXPECT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "N", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4));
        // Reads back at once through the same handle, while the other writers are busy, so a write
        // lost or mixed up shows here and not just in the final check.
        DWORD read = 0;
        DWORD size = sizeof read;
        EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "N", nullptr, nullptr, reinterpret_cast<BYTE*>(&read), &size));
        EXPECT_EQ(number, read);
        EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
    }
}

TEST(InChildProcess, Writer) {
    ONLY_IN_CHILD();
    // The parent must set this variable: getenv gives a null pointer without it, and atoi cannot
    // take one.
    WriteKeys(std::atoi(std::getenv("QOR_STORE_TEST_WRITER")));
}

// Checks what the writers left: every key, each with its own number.
void ExpectAllWritten() {
    HKEY parent = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, kConcurrent, 0, KEY_READ, &parent));
    // Counts the subkeys until the scan gives an error, then compares with 4 times 40, which is
    // 160. The count catches keys too many, which the loop below would miss as it looks up only
    // the names it expects.
    DWORD count = 0;
    for (;; ++count) {
        char name[32];
        DWORD length = sizeof name;
        if (RegEnumKeyExA(parent, count, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    }
    EXPECT_EQ(static_cast<DWORD>(kWriters * kKeysPerWriter), count);
    RegCloseKey(parent);
    for (int writer = 0; writer < kWriters; ++writer) {
        for (int n = 0; n < kKeysPerWriter; ++n) {
            HKEY key = nullptr;
            ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, WriterKey(writer, n).c_str(), 0, KEY_READ, &key));
            DWORD read = 0;
            DWORD size = sizeof read;
            EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "N", nullptr, nullptr, reinterpret_cast<BYTE*>(&read), &size));
            EXPECT_EQ(static_cast<DWORD>(writer * 1000 + n), read);
            RegCloseKey(key);
        }
    }
}

TEST(InChildProcess, AllWritten) {
    ONLY_IN_CHILD();
    ExpectAllWritten();
}

constexpr char kScanned[] = "Software\\QOR Tests\\Store\\Scanned";

// A writer changing the scanned key between the steps of another process's scan: "+name"
// makes a subkey, "-name" deletes one.
TEST(InChildProcess, ChangeScanned) {
    ONLY_IN_CHILD();
    // The parent must set this variable. The first character chooses the action and the rest is
    // the subkey's name: +e creates Scanned\e, -b deletes Scanned\b.
    const std::string change = std::getenv("QOR_STORE_TEST_CHANGE");
    const std::string path = std::string(kScanned) + "\\" + change.substr(1);
    if (change[0] == '-') {
        ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyA(HKEY_LOCAL_MACHINE, path.c_str()));
        return;
    }
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
}

constexpr char kMuch[] = "Software\\QOR Tests\\Store\\Much";
constexpr int kMuchValues = 10000;
constexpr size_t kMuchBytes = 1000;

// The letter repeats every 26 values, so the number is added to tell them apart: 1 and 27 both
// give a thousand b's, but end in 1 and 27. The length is therefore 1001 to 1004 bytes.
std::string MuchValue(int n) { return std::string(kMuchBytes, static_cast<char>('a' + n % 26)) + std::to_string(n); }

// A missing file counts as 0 bytes, so in WriteMuch a log that is not there fails the check for
// more than 0 instead of passing as a small one.
uintmax_t FileSize(const std::string& path) {
    std::error_code error;
    const uintmax_t size = fs::file_size(path, error);
    return error ? 0 : size;
}

// Far more commits than the log holds before a checkpoint is due, each a value of its own.
TEST(InChildProcess, WriteMuch) {
    ONLY_IN_CHILD();
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(HKEY_LOCAL_MACHINE, kMuch, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
    uintmax_t written = 0;
    for (int n = 0; n < kMuchValues; ++n) {
        const std::string value = MuchValue(n);
        const std::string name = "v" + std::to_string(n);
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, name.c_str(), 0, REG_BINARY,
                                                reinterpret_cast<const BYTE*>(value.data()),
                                                static_cast<DWORD>(value.size())));
        // The sum comes to 10,038,890 bytes: ten million of letters and 38,890 digits. The log
        // must stay below half of that, about 5 MB, which it could not do if it kept every commit.
        written += value.size();
    }
    RegCloseKey(key);
    // The log was folded back into the store and started again from its beginning, again and
    // again: it holds a fraction of what was written, though the connection is still open.
    const uintmax_t log = FileSize(std::string(std::getenv("QOR_REGISTRY")) + "-wal");
    EXPECT_GT(log, 0u);
    EXPECT_LT(log, written / 2) << "written: " << written;
}

TEST(InChildProcess, ReadMuch) {
    ONLY_IN_CHILD();
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, kMuch, 0, KEY_READ, &key));
    for (int n = 0; n < kMuchValues; ++n) {
        // Sixteen bytes more than the letters leave room for the digits, of which there are four
        // at most. Cutting the string to the size reported lets the comparison check the length as
        // well as the bytes.
        std::string read(kMuchBytes + 16, '\0');
        DWORD size = static_cast<DWORD>(read.size());
        const std::string name = "v" + std::to_string(n);
        ASSERT_EQ(ERROR_SUCCESS,
                  RegQueryValueExA(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(read.data()), &size))
            << name;
        read.resize(size);
        ASSERT_EQ(MuchValue(n), read) << name;
    }
    RegCloseKey(key);
}

// ---- readers that may not write beside the store --------------------------------------------------

constexpr uid_t kUnprivileged = 65534;

// Asks for the effective user, the one the kernel checks permissions against.
bool Superuser() { return geteuid() == 0; }

// Who reads the stores of these cases: an unprivileged user when the tests run as the superuser
// (as in CI), whom no permission bit spares; else the user running them.
uid_t ReaderUid() { return Superuser() ? kUnprivileged : geteuid(); }
// The same number serves as user and group, so the reader shares neither with the files the
// superuser makes and falls under the permissions for others.
gid_t ReaderGid() { return Superuser() ? kUnprivileged : getegid(); }

// Hands a file or folder to the reader, as if the reader had made it.
void GiveToReader(const fs::path& path) {
    // Without the superuser's rights the files already belong to the reader, who is the user
    // running the tests, so there is nothing to hand over. A failed ASSERT leaves only this
    // helper.
    if (!Superuser()) return;
    ASSERT_EQ(0, lchown(path.c_str(), ReaderUid(), ReaderGid())) << path;
}

// The reader's side of a case; empty when it passed, else what went wrong. Runs in a forked
// child, so it reports instead of asserting. pause() hands control to the parent's meanwhile.
using ReaderSteps = std::function<std::string(const std::function<void()>& pause)>;

// Runs steps in a forked child as the reader, its registry the given store.
std::string RunAsReader(const fs::path& store, const ReaderSteps& steps, const std::function<void()>& meanwhile = {}) {
    // Three pipes, each used in one direction: report carries the failure text to the parent,
    // paused one byte saying that the child waits, and resume one byte letting it go on. The
    // parent answers a single pause and then reads the report to its end, so steps may call
    // pause() once at most; a second call would leave both sides waiting.
    int report[2], paused[2], resume[2];
    if (pipe(report) != 0 || pipe(paused) != 0 || pipe(resume) != 0) return "no pipes";
    const pid_t pid = fork();
    if (pid < 0) return "no child";
    if (pid == 0) {
        close(report[0]);
        close(paused[0]);
        close(resume[1]);
        std::string failure;
        // The order matters: groups first, then the group id, the user id last. Once the user id
        // is given up, the process no longer has the right to change the other two. A failure
        // stops here, as steps run with the superuser's rights would prove nothing.
        if (Superuser() && (setgroups(0, nullptr) != 0 || setgid(kUnprivileged) != 0 || setuid(kUnprivileged) != 0)) {
            failure = "could not become the unprivileged reader";
        } else if (setenv("QOR_REGISTRY", store.c_str(), 1) != 0) {
            failure = "could not name the store";
        } else {
            failure = steps([&] {
                char step = 'p';
                // Blocks in the read until the parent has finished its meanwhile and writes the
                // byte back. If the parent is gone, the read ends with 0 and the steps go on.
                if (write(paused[1], &step, 1) == 1 && read(resume[0], &step, 1) == 1) return;
            });
        }
        if (!failure.empty() && write(report[1], failure.data(), failure.size()) < 0) failure = "?";
        // _exit leaves out the exit handlers, the destructors of static objects and the flushing
        // of output buffers. All of these are copies of the parent's here, and running them in the
        // child could repeat the parent's output or end things that are still in use.
        _exit(failure.empty() ? 0 : 1);
    }
    // The parent has to close its copies of the writing ends. A read sees the end of a pipe only
    // when no writer is left, so otherwise both reads below would wait forever for a child that
    // has already gone.
    close(report[1]);
    close(paused[1]);
    close(resume[0]);
    char step = 0;
    // Waits for a pause or for the child's end, whichever comes first. Without a pause the read
    // gives 0 and meanwhile is not run at all.
    if (read(paused[0], &step, 1) == 1) {
        if (meanwhile) meanwhile();
        if (write(resume[1], &step, 1) != 1) step = 0;
    }
    std::string failure;
    char buffer[256];
    // Reads until the child's exit closes the pipe, and only then waits for the child. The other
    // way round, a report too long for the pipe would leave the child stuck writing and the parent
    // stuck waiting.
    for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;) failure.append(buffer, static_cast<size_t>(n));
    close(report[0]);
    close(paused[0]);
    close(resume[1]);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return "lost the reader";
    // A child that crashed wrote no report, and an empty report alone would look like a pass, so
    // the exit status has the last word.
    if (failure.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) return "the reader did not end normally";
    return failure;
}

// The reader may neither write the store nor create a file beside it (the store's index, say):
// otherwise a case would not show what it claims.
std::string MayOnlyRead(const fs::path& store) {
    // Must be called in the child after it has become the reader. access checks the real user id,
    // which setuid called by the superuser changes along with the effective one.
    if (access(store.c_str(), W_OK) == 0) return "the reader may write the store";
    const fs::path probe = store.parent_path() / "probe";
    // O_EXCL makes the call fail if the name exists already, so success means that a file was
    // really created. It is removed again at once, or it would change the folder under test.
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        close(fd);
        unlink(probe.c_str());
        return "the reader may create files beside the store";
    }
    // Only EACCES shows that the permissions stopped the reader. A missing folder, for instance,
    // would fail too but say nothing about them.
    if (errno != EACCES) return "creating a file beside the store failed with errno " + std::to_string(errno);
    return {};
}

// Reads what Populate (or Rewrite) left; empty when it is expected.
std::string ReadsValue(const std::string& expected) {
    HKEY key = nullptr;
    if (LONG error = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPopulated, 0, KEY_READ, &key)) {
        return "opening the key failed with " + std::to_string(error);
    }
    char text[32] = {};
    // One byte less than the array, which starts out all zero, so the text ends in a zero even if
    // the value fills the rest.
    DWORD size = sizeof text - 1;
    const LONG error = RegQueryValueExA(key, "Value", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    if (error != ERROR_SUCCESS) return "reading the value failed with " + std::to_string(error);
    if (text != expected) return "read \"" + std::string(text) + "\" instead of \"" + expected + "\"";
    return {};
}

// Reads, and finds every write access refused.
std::string ReadsOnly(const fs::path& store, const std::string& expected) {
    // The surroundings are checked first: if the reader could write there after all, a successful
    // read would not show that a reader without such rights can do it.
    if (std::string failure = MayOnlyRead(store); !failure.empty()) return failure;
    if (std::string failure = ReadsValue(expected); !failure.empty()) return failure;
    HKEY key = nullptr;
    const LONG error = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPopulated, 0, KEY_WRITE, &key);
    // An unexpected success is reported through the same text, as gave 0. In the expected case no
    // handle was given out, so none is closed.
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
    // Folders alone get their rights back, because removing a file takes write permission on its
    // folder and not on the file. One case leaves a folder with mode 0555, which would otherwise
    // stop an ordinary user here.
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
        // Each store gets a folder named after it, so a case can change that folder's mode or
        // owner without touching another store. The child makes the folder along with the store.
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
    // Run again after the modes have changed, so that the reader meets what a writer leaves beside
    // a store that is already shared.
    ASSERT_EQ(0, RunInChild("Populate", {{"QOR_REGISTRY", store.string()}}));

    // The reader keeps its connection while the writer commits, and sees the change.
    const std::string failure = RunAsReader(
        store,
        [&](const std::function<void()>& pause) {
            // The reader opens its connection here, before the pause, and keeps it. The second
            // read must then show the new value through it, without the process starting again.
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
        // Both rounds share folder_, so the stores written need different names.
        const fs::path written = WrittenStore(alone ? "written-alone" : "written");
        fs::path store = written;
        if (alone) {
            store = folder_ / "alone" / "registry.db";
            fs::create_directories(store.parent_path());
            fs::copy_file(written, store);
        }
        // Everything in the folder is handed over first and the folder last, and the modes are set
        // after that. An ordinary user could not add files any more once the folder has mode 0555,
        // so the copying has to be finished by then.
        for (const auto& entry : fs::directory_iterator(store.parent_path())) GiveToReader(entry.path());
        GiveToReader(store.parent_path());
        ASSERT_EQ(0, chmod(store.c_str(), 0400));
        // With the file at 0400 and the folder at 0555, the lone copy can be read although its log
        // files are missing and cannot be made. The same copy in a folder its owner may write is
        // refused in the next case, since there a writer could change it meanwhile.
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
    // Everyone may read the store, so the refusal below cannot come from the file's own mode. The
    // folder stays with root at 0755, which lets root write there and keeps the reader from adding
    // the log files.
    ASSERT_EQ(0, chmod(store.c_str(), 0644));
    ASSERT_EQ(0, chmod(store.parent_path().c_str(), 0755));
    const std::string failure = RunAsReader(store, [&](const std::function<void()>&) -> std::string {
        if (std::string f = MayOnlyRead(store); !f.empty()) return f;
        HKEY key = nullptr;
        const LONG error = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPopulated, 0, KEY_READ, &key);
        // Closes the handle if the open succeeded against expectation; the returned text then
        // reports the 0.
        if (error == ERROR_SUCCESS) RegCloseKey(key);
        return error == ERROR_ACCESS_DENIED ? "" : "opening a key gave " + std::to_string(error);
    });
    EXPECT_EQ("", failure);
}

// ---- the store file -------------------------------------------------------------------------

TEST_F(StoreFiles, AreCreatedPrivateToTheirOwner) {
    const fs::path store = folder_ / "made" / "nested" / "registry.db";
    // Neither folder exists yet, so the child has to make two levels and then the store. All three
    // modes are checked because the names below a folder that others may enter could be seen by
    // them.
    ASSERT_EQ(0, RunInChild("Populate", {{"QOR_REGISTRY", store.string()}}));
    EXPECT_EQ(0700u, Mode(folder_ / "made"));
    EXPECT_EQ(0700u, Mode(folder_ / "made" / "nested"));
    EXPECT_EQ(0600u, Mode(store));
    // Closed at exit: the log went back into the store file. Log and index stay beside it, for
    // readers that may not create them, with the store's own permissions.
    EXPECT_EQ(0u, fs::file_size(store.string() + "-wal"));
    EXPECT_EQ(0600u, Mode(store.string() + "-wal"));
    EXPECT_EQ(0600u, Mode(store.string() + "-shm"));
    // A second process finds what the first one wrote.
    EXPECT_EQ(0, RunInChild("ReadPopulated", {{"QOR_REGISTRY", store.string()}}));
}

TEST_F(StoreFiles, AStoreThatMayNotBeWrittenIsReadOnly) {
    // Without any write permission the store is read-only even for the superuser, who could
    // write it regardless of its mode.
    const fs::path original = PopulatedStore("original.db");
    const fs::path copy = folder_ / "copy.db";
    // The store file alone is copied, without log and index, so the copy must also be readable
    // without them.
    fs::copy_file(original, copy);
    ASSERT_EQ(0, chmod(copy.c_str(), 0444));
    // The bytes are compared with those after the child ran. The steps include a refused create,
    // delete and set, and none of them may leave a trace in the file.
    const std::string before = Contents(copy);
    EXPECT_EQ(0, RunInChild("ReadOnlyStore", {{"QOR_REGISTRY", copy.string()}}));
    EXPECT_EQ(before, Contents(copy));
    EXPECT_EQ(0444u, Mode(copy));
}

TEST_F(StoreFiles, AnEmptyStoreThatMayNotBeWrittenIsAnEmptyRegistry) {
    const fs::path store = folder_ / "empty.db";
    { std::ofstream create(store); }
    // Only the owner's right to read is left, so the process may not put even an empty database
    // into the file; the size at the end must still be 0.
    ASSERT_EQ(0, chmod(store.c_str(), 0400));
    EXPECT_EQ(0, RunInChild("EmptyReadOnlyStore", {{"QOR_REGISTRY", store.string()}}));
    EXPECT_EQ(0u, fs::file_size(store));
}

TEST_F(StoreFiles, ACorruptStoreIsReportedAndLeftAlone) {
    const fs::path store = folder_ / "corrupt.db";
    const std::string garbage(8192, '\x5A');
    { std::ofstream(store, std::ios::binary) << garbage; }
    // The owner may read and write the file, so the error must come from its content and not from
    // its mode. It also means that nothing but the registry's own restraint keeps the bytes from
    // being replaced.
    ASSERT_EQ(0, chmod(store.c_str(), 0600));
    EXPECT_EQ(0, RunInChild("CorruptStore", {{"QOR_REGISTRY", store.string()}}));
    EXPECT_EQ(garbage, Contents(store));
}

TEST_F(StoreFiles, TheLogStartsAgainAfterItsCheckpointsHoweverMuchIsWritten) {
    const fs::path store = folder_ / "much.db";
    // ASSERT here, since reading the values back makes no sense if they were not all written. The
    // second child reads them from the store file alone, as the log is empty by then.
    ASSERT_EQ(0, RunInChild("WriteMuch", {{"QOR_REGISTRY", store.string()}}));
    // Closed at exit: the log went back into the store file, every value with it.
    EXPECT_EQ(0u, fs::file_size(store.string() + "-wal"));
    EXPECT_EQ(0, RunInChild("ReadMuch", {{"QOR_REGISTRY", store.string()}}));
}

// ---- sharing the store ------------------------------------------------------------------------

TEST(StoreSharing, ProcessesWriteOneStoreAtOnce) {
    // The keys go into the store this process uses itself; the children inherit its environment
    // and so find the same one. Leftovers of an earlier run would spoil the count of 160, so they
    // are removed first.
    ASSERT_EQ(ERROR_SUCCESS, DeleteRegistryTree(HKEY_LOCAL_MACHINE, kConcurrent));
    std::vector<std::thread> waiters;
    // Sized before the threads start, so each thread writes an element of its own and no lock is
    // needed. The -1 stands for a child that was never run, and counts as a failure.
    std::vector<int> results(kWriters, -1);
    for (int writer = 0; writer < kWriters; ++writer) {
        // The writer's number is captured by value, since the loop changes the variable while the
        // threads are running. Each thread does nothing but start its child and wait, which is
        // what makes the children run at the same time.
        waiters.emplace_back([&results, writer] {
            results[writer] = RunInChild("Writer", {{"QOR_STORE_TEST_WRITER", std::to_string(writer)}});
        });
    }
    for (auto& waiter : waiters) waiter.join();
    for (int writer = 0; writer < kWriters; ++writer) EXPECT_EQ(0, results[writer]) << "writer " << writer;
    ExpectAllWritten();
    EXPECT_EQ(ERROR_SUCCESS, DeleteRegistryTree(HKEY_LOCAL_MACHINE, kConcurrent));
}

TEST_F(StoreFiles, ProcessesMakingOneNewStoreAtOnceAllWriteIntoIt) {
    // None of them finds the store; each makes it, or finds it made by another meanwhile.
    const fs::path store = folder_ / "new" / "registry.db";
    // All four children start without a store or its folder. One that fails because another was
    // quicker would show as a status other than 0, and keys written to a file that was then
    // replaced would be missing from the count.
    std::vector<std::thread> waiters;
    std::vector<int> results(kWriters, -1);
    for (int writer = 0; writer < kWriters; ++writer) {
        waiters.emplace_back([&results, &store, writer] {
            results[writer] = RunInChild("Writer", {{"QOR_REGISTRY", store.string()},
                                                    {"QOR_STORE_TEST_WRITER", std::to_string(writer)}});
        });
    }
    for (auto& waiter : waiters) waiter.join();
    for (int writer = 0; writer < kWriters; ++writer) EXPECT_EQ(0, results[writer]) << "writer " << writer;
    // Checked in a child, because this process has a store of its own and its registry calls would
    // not look into the new one.
    EXPECT_EQ(0, RunInChild("AllWritten", {{"QOR_REGISTRY", store.string()}}));
    EXPECT_EQ(0600u, Mode(store));
}

TEST(StoreSharing, ThreadsShareTheConnection) {
    ASSERT_EQ(ERROR_SUCCESS, DeleteRegistryTree(HKEY_LOCAL_MACHINE, kConcurrent));
    std::vector<std::thread> writers;
    // The threads write directly, without child processes, so all of them go through the registry
    // of this one process at the same time.
    for (int writer = 0; writer < kWriters; ++writer) writers.emplace_back(WriteKeys, writer);
    for (auto& thread : writers) thread.join();
    ExpectAllWritten();
    EXPECT_EQ(ERROR_SUCCESS, DeleteRegistryTree(HKEY_LOCAL_MACHINE, kConcurrent));
    // Counts the handles of the whole process, so it also relies on the cases run before this one
    // having closed theirs.
    EXPECT_EQ(0, QorRegistryOpenHandleCount());
}

// The names of the subkeys of key from index on, and the error that ended them.
std::vector<std::string> SubkeysFrom(HKEY key, DWORD index, LONG* error) {
    // Gives back what was read before the first error of any kind, so the caller has to look at
    // *error to tell a finished scan from a broken one.
    std::vector<std::string> names;
    for (;; ++index) {
        char name[64];
        DWORD length = sizeof name;
        *error = RegEnumKeyExA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (*error != ERROR_SUCCESS) return names;
        // The length the call reports leaves out the terminator, so the string takes exactly the
        // name.
        names.emplace_back(name, length);
    }
}

TEST(StoreSharing, AScanGoesOnAmongTheSubkeysAnotherProcessLeft) {
    // Between the scan's steps at index 1 and 2 another process commits a change.
    struct Case {
        const char* change;
        std::vector<std::string> rest;  // from index 2 on
    };
    // An index counts into the sorted subkeys as they are now, not into a list fixed when the scan
    // began. After +a the keys are a b d f h, so index 2 gives d a second time; after +e it gives
    // the new e. After -b they are d f h, so index 2 gives h and f is passed over; -d leaves b f h
    // with the same result. After -h just f is left.
    const Case cases[] = {
        {"+a", {"d", "f", "h"}}, {"+e", {"e", "f", "h"}}, {"-b", {"h"}}, {"-d", {"h"}}, {"-h", {"f"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        // Every round starts from the same four subkeys, so the previous round's change has to go
        // first.
        ASSERT_EQ(ERROR_SUCCESS, DeleteRegistryTree(HKEY_LOCAL_MACHINE, kScanned));
        HKEY scanned = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, kScanned, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                                 &scanned, nullptr));
        for (const char* name : {"b", "d", "f", "h"}) {
            HKEY made = nullptr;
            ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(scanned, name, 0, nullptr, 0, KEY_READ, nullptr, &made, nullptr));
            RegCloseKey(made);
        }
        char name[64];
        DWORD length = sizeof name;
        ASSERT_EQ(ERROR_SUCCESS, RegEnumKeyExA(scanned, 0, name, &length, nullptr, nullptr, nullptr, nullptr));
        // The call has replaced the size of the buffer with the length of the name, here 1, so it
        // must be set again before the next call or the buffer would count as too small.
        length = sizeof name;
        ASSERT_EQ(ERROR_SUCCESS, RegEnumKeyExA(scanned, 1, name, &length, nullptr, nullptr, nullptr, nullptr));
        ASSERT_STREQ("d", name);

        // Runs to its end before the scan goes on, so the change is committed at a known point
        // between index 1 and index 2. The child inherits the environment and with it this
        // process's store.
        ASSERT_EQ(0, RunInChild("ChangeScanned", {{"QOR_STORE_TEST_CHANGE", c.change}}));
        LONG error = ERROR_SUCCESS;
        EXPECT_EQ(c.rest, SubkeysFrom(scanned, 2, &error));
        EXPECT_EQ(ERROR_NO_MORE_ITEMS, error);
        RegCloseKey(scanned);
    }
    EXPECT_EQ(ERROR_SUCCESS, DeleteRegistryTree(HKEY_LOCAL_MACHINE, kScanned));
}

// Waits for a child, at most a while: a child that hangs is stopped and counts as failed.
int ExitStatusWithin(pid_t pid, int seconds) {
    // Looks ten times a second, so 60 seconds make 600 looks with 100 milliseconds between them.
    // The result is the exit status, -1 for a child ended by a signal or lost, and -2 for one that
    // had to be stopped.
    for (int waited = 0; waited < seconds * 10; ++waited) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0) return -1;
        usleep(100000);
    }
    kill(pid, SIGKILL);
    // The killed child still has to be waited for, or it would stay behind as a zombie.
    waitpid(pid, nullptr, 0);
    return -2;
}

TEST(StoreSharing, AChildForkedFromABusyWriterUsesTheStoreAndExits) {
    // The writer commits enough to grow its log past checkpoints. A child forked then has the
    // writer's connection; it opens a connection of its own when it uses the store, and whether
    // it did or not, it ends normally (its exit closes what it opened and leaves the writer's
    // alone).
    constexpr char kForked[] = "Software\\QOR Tests\\Store\\Forked";
    ASSERT_EQ(ERROR_SUCCESS, DeleteRegistryTree(HKEY_LOCAL_MACHINE, kForked));
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(HKEY_LOCAL_MACHINE, kForked, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
    const std::string value(kMuchBytes, 'w');
    // Writes 1500 values of 1000 bytes, each in a call of its own, about 1.5 MB in all. The key is
    // kept open over the forks, as the children and the writer go on using it.
    for (int n = 0; n < 1500; ++n) {
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, ("v" + std::to_string(n)).c_str(), 0, REG_BINARY,
                                                reinterpret_cast<const BYTE*>(value.data()),
                                                static_cast<DWORD>(value.size())));
    }
    // The child that uses the store comes second, after one that left it alone, and what it writes
    // is what the writer looks for at the end.
    for (bool usesStore : {false, true}) {
        SCOPED_TRACE(usesStore ? "the child uses the store" : "the child leaves the store alone");
        // Output still in the buffers would be copied by the fork and then written twice, since
        // this child ends through std::exit, which flushes them.
        std::fflush(nullptr);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            bool ok = true;
            if (usesStore) {
                const DWORD number = 42;
                DWORD read = 0;
                DWORD size = sizeof read;
                // Uses the handle inherited from the writer, so the handle must go on working in
                // the child although the connection behind it has to be a new one. The terms run
                // from left to right and stop at the first failure.
                ok = RegSetValueExA(key, "Child", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4) == ERROR_SUCCESS &&
                     RegQueryValueExA(key, "Child", nullptr, nullptr, reinterpret_cast<BYTE*>(&read), &size) ==
                         ERROR_SUCCESS &&
                     read == number;
            }
            // std::exit and not _exit: the exit handlers and static destructors have to run,
            // because ending normally with an inherited connection is what this case is about.
            std::exit(ok ? 0 : 1);
        }
        // A child that hangs at its exit would block the whole run if it were waited for without a
        // limit.
        EXPECT_EQ(0, ExitStatusWithin(pid, 60));
    }
    // The writer goes on, and sees what the child wrote.
    DWORD read = 0;
    DWORD size = sizeof read;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "Child", nullptr, nullptr, reinterpret_cast<BYTE*>(&read), &size));
    EXPECT_EQ(42u, read);
    // A write after both children have gone shows that their exits did not close or lock the
    // writer's own connection.
    EXPECT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "After", 0, REG_BINARY, reinterpret_cast<const BYTE*>("x"), 1));
    RegCloseKey(key);
    EXPECT_EQ(ERROR_SUCCESS, DeleteRegistryTree(HKEY_LOCAL_MACHINE, kForked));
}

// ---- handles and the emulation's own choices ---------------------------------------------------

constexpr char kOwn[] = "Software\\QOR Tests\\Emulation";

// Gives each case an empty key of its own in the store this process uses, with root_ open on it.
// The clean-up expects no open handle at all, so a case has to close whatever it opened, and a
// handle leaked by an earlier case shows up here too.
class Emulation : public testing::Test {
protected:
    void SetUp() override {
        // An earlier run that broke off may have left keys behind, and several cases expect index
        // 0 to be the subkey they made themselves.
        ASSERT_EQ(ERROR_SUCCESS, DeleteRegistryTree(HKEY_LOCAL_MACHINE, kOwn));
        ASSERT_EQ(ERROR_SUCCESS,
                  RegCreateKeyExA(HKEY_LOCAL_MACHINE, kOwn, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &root_, nullptr));
    }
    void TearDown() override {
        RegCloseKey(root_);
        EXPECT_EQ(ERROR_SUCCESS, DeleteRegistryTree(HKEY_LOCAL_MACHINE, kOwn));
        EXPECT_EQ(0, QorRegistryOpenHandleCount()) << "a handle was left open";
    }
    HKEY root_ = nullptr;
};

TEST_F(Emulation, EveryHandleIsCountedUntilItIsClosed) {
    const LONG base = QorRegistryOpenHandleCount();
    EXPECT_EQ(1, base);  // the fixture's own
    HKEY a = nullptr, b = nullptr, failed = nullptr;
    // One call makes both A and B but hands out one handle, on B. Together with the handle on A
    // opened next, that gives base + 2 and not base + 3.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root_, "A\\B", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &a, nullptr));
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(root_, "A", 0, KEY_READ, &b));
    EXPECT_EQ(base + 2, QorRegistryOpenHandleCount());

    // Failures hand out nothing.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExA(root_, "Missing", 0, KEY_READ, &failed));
    EXPECT_EQ(ERROR_BAD_PATHNAME, RegCreateKeyExA(root_, "\\X", 0, nullptr, 0, KEY_READ, nullptr, &failed, nullptr));
    // A still has the subkey B, so it cannot be deleted; deleting A\B itself works further down.
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyA(root_, "A"));
    // The predefined root opened again is itself, not a new handle.
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "", 0, KEY_READ, &failed));
    EXPECT_EQ(HKEY_LOCAL_MACHINE, failed);
    EXPECT_EQ(base + 2, QorRegistryOpenHandleCount());

    // A handle whose key is deleted stays open until it is closed.
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyA(root_, "A\\B"));
    EXPECT_EQ(base + 2, QorRegistryOpenHandleCount());
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(a));
    // The second close must be recognised as one of a handle no longer in the table, and must not
    // lower the count again.
    EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(a));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(b));
    // Closing the predefined root succeeds but changes no count: it was never counted, as the open
    // above showed.
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(HKEY_LOCAL_MACHINE));
    EXPECT_EQ(base, QorRegistryOpenHandleCount());
}

TEST_F(Emulation, MissingOutputsAreRefusedRatherThanWrittenThrough) {
    char name[16];
    EXPECT_EQ(ERROR_INVALID_PARAMETER, RegOpenKeyExA(root_, "", 0, KEY_READ, nullptr));
    // The key could have been made and only the handle lost. The open at the end of the case must
    // not find X, so the missing output has to be noticed before anything is written.
    EXPECT_EQ(ERROR_INVALID_PARAMETER, RegCreateKeyExA(root_, "X", 0, nullptr, 0, KEY_READ, nullptr, nullptr, nullptr));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, RegEnumKeyExA(root_, 0, name, nullptr, nullptr, nullptr, nullptr, nullptr));
    DWORD length = sizeof name;
    EXPECT_EQ(ERROR_INVALID_PARAMETER, RegEnumKeyExA(root_, 0, nullptr, &length, nullptr, nullptr, nullptr, nullptr));
    HKEY out = nullptr;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExA(root_, "X", 0, KEY_READ, &out));
}

TEST_F(Emulation, AKeyKeepsTheClassItWasCreatedWith) {
    HKEY out = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(root_, "Classy", 0, const_cast<char*>("first"), 0, KEY_READ, nullptr, &out, nullptr));
    RegCloseKey(out);
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(root_, "Classy", 0, const_cast<char*>("second"), 0, KEY_READ, nullptr, &out, nullptr));
    RegCloseKey(out);
    char name[16], keyClass[16];
    DWORD nameLength = sizeof name, classLength = sizeof keyClass;
    ASSERT_EQ(ERROR_SUCCESS, RegEnumKeyExA(root_, 0, name, &nameLength, nullptr, keyClass, &classLength, nullptr));
    // The second create opened the key that was there, so its class was ignored and the first one
    // stays.
    EXPECT_STREQ("first", keyClass);

    DWORD disposition = 0;
    // An empty subkey name means the key itself, so this gives another handle on root_'s key. It
    // is counted like any other and has to be closed.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root_, "", 0, nullptr, 0, KEY_READ, nullptr, &out, &disposition));
    EXPECT_EQ(static_cast<DWORD>(REG_OPENED_EXISTING_KEY), disposition) << "nothing was created";
    RegCloseKey(out);
}

TEST_F(Emulation, LastWriteTimesAreReported) {
    HKEY out = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root_, "Timed", 0, nullptr, 0, KEY_READ, nullptr, &out, nullptr));
    RegCloseKey(out);
    char name[16];
    DWORD length = sizeof name;
    FILETIME written{};
    ASSERT_EQ(ERROR_SUCCESS, RegEnumKeyExA(root_, 0, name, &length, nullptr, nullptr, nullptr, &written));
    // A FILETIME holds a 64-bit count in two halves. The upper one has to be widened before the
    // shift, since shifting a 32-bit value by 32 is undefined.
    const uint64_t ticks = (static_cast<uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
    // The precise clock: time() follows a coarse one that may lag a few milliseconds behind the
    // write's own time.
    const auto since1970 = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch());
    // A FILETIME counts steps of 100 nanoseconds from the start of 1601. Ten of them make a
    // microsecond, and the constant moves the start from 1970 back to 1601.
    const uint64_t now = 116444736000000000ull + static_cast<uint64_t>(since1970.count()) * 10ull;
    // A second holds 10,000,000 steps, so the time may lie up to one second ahead of now and up to
    // 600 seconds behind it. That leaves room for a slow machine but catches a wrong epoch or
    // unit.
    EXPECT_LE(ticks, now + 10000000ull);
    EXPECT_GE(ticks, now - 600 * 10000000ull);
}

// ---- steps in a forked child of a setting of its own -------------------------------------------

// Where and as whom a forked child's steps run.
struct ForkSetup {
    std::optional<std::string> store;  // QOR_REGISTRY; nullopt: unset
    Environment environment;           // further changes of the environment
    fs::path folder;                   // the working folder; empty: this process's
    bool asOtherUser = false;          // as the unprivileged user (when this is the superuser)
};

// Runs in the child, before its first registry call. The user is changed last, since the
// unprivileged user might not be allowed to enter the folder. The further changes come after the
// store, so an entry for QOR_REGISTRY among them would win.
std::string EnterSetup(const ForkSetup& setup) {
    if (!setup.folder.empty() && chdir(setup.folder.c_str()) != 0) return "could not enter " + setup.folder.string();
    if (setup.store) {
        if (setenv("QOR_REGISTRY", setup.store->c_str(), 1) != 0) return "could not name the store";
    } else {
        // A setup without a store must not pick up the one this process was started with, so the
        // variable is removed and not left as inherited.
        unsetenv("QOR_REGISTRY");
    }
    for (const auto& [key, value] : setup.environment) {
        if (value) {
            setenv(key.c_str(), value->c_str(), 1);
        } else {
            unsetenv(key.c_str());
        }
    }
    // Groups and group id go before the user id, which carries the right to change them. When the
    // tests do not run as the superuser, asOtherUser has no effect and the steps run as the
    // present user.
    if (setup.asOtherUser && Superuser() &&
        (setgroups(0, nullptr) != 0 || setgid(kUnprivileged) != 0 || setuid(kUnprivileged) != 0)) {
        return "could not become the unprivileged user";
    }
    return {};
}

// Runs steps in a forked child of that setting: empty when they passed, else what went wrong.
// pause() hands control to meanwhile, in this process, until it returns.
std::string RunForked(const ForkSetup& setup, const ReaderSteps& steps, const std::function<void()>& meanwhile = {}) {
    // Works like RunAsReader, with the setting taken from setup: the child reports through one
    // pipe, says through the second that it waits, and is let go through the third. Here too steps
    // may call pause() once at most, because the parent answers one pause and then reads the
    // report until the child ends.
    int report[2], paused[2], resume[2];
    if (pipe(report) != 0 || pipe(paused) != 0 || pipe(resume) != 0) return "no pipes";
    // Empties the buffers before the fork, so that the child does not start with unwritten output
    // of the parent's.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return "no child";
    if (pid == 0) {
        close(report[0]);
        close(paused[0]);
        close(resume[1]);
        std::string failure = EnterSetup(setup);
        // If the setting could not be entered, the steps do not run at all, and the reason is
        // reported in place of their result.
        if (failure.empty()) {
            failure = steps([&] {
                char step = 'p';
                if (write(paused[1], &step, 1) == 1 && read(resume[0], &step, 1) == 1) return;
            });
        }
        if (!failure.empty() && write(report[1], failure.data(), failure.size()) < 0) failure = "?";
        _exit(failure.empty() ? 0 : 1);
    }
    // As long as the parent held these writing ends open, its reads below would not see the end of
    // the pipes when the child exits.
    close(report[1]);
    close(paused[1]);
    close(resume[0]);
    char step = 0;
    // Gives 0 when the child ends without pausing, so for the many steps that ignore pause this
    // goes straight on to the report.
    if (read(paused[0], &step, 1) == 1) {
        if (meanwhile) meanwhile();
        if (write(resume[1], &step, 1) != 1) step = 0;
    }
    std::string failure;
    char buffer[256];
    for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;) failure.append(buffer, static_cast<size_t>(n));
    close(report[0]);
    close(paused[0]);
    close(resume[1]);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return "lost the child";
    // Without this a child that crashed in its steps would pass, because it has sent no text.
    if (failure.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) return "the child did not end normally";
    return failure;
}

std::string StoreProblem() {
    // The first call, without a buffer, asks for the length alone, and one byte is added for the
    // terminator. For a text of 3 characters the buffer has 4 bytes and is cut back to 3. The
    // minimum keeps the string within what was allocated if the second call should report a longer
    // text.
    std::string text(QorRegistryStoreProblem(nullptr, 0) + 1, '\0');
    text.resize(std::min<size_t>(QorRegistryStoreProblem(text.data(), static_cast<DWORD>(text.size())), text.size() - 1));
    return text;
}

// Every file and folder below folder, with its type, mode, owner and what it holds.
std::map<std::string, std::string> Tree(const fs::path& folder) {
    std::map<std::string, std::string> tree;
    std::error_code error;
    // Moves on with increment and an error code, because the ++ of a range loop would throw if a
    // folder cannot be read or vanishes meanwhile.
    for (auto entry = fs::recursive_directory_iterator(folder, error); entry != fs::recursive_directory_iterator();
         entry.increment(error)) {
        struct stat info{};
        // lstat describes a link itself and not its target, so a link that was exchanged or given
        // to another user shows up as a difference. What has vanished since it was listed is left
        // out.
        if (lstat(entry->path().c_str(), &info) != 0) continue;
        // The mode is written as a plain decimal number with the file type in it: an ordinary file
        // with mode 0600 is 0100600, which reads 33152. Times are not recorded, so merely reading
        // or rewriting the same bytes makes no difference.
        std::string what = std::to_string(info.st_mode) + " " + std::to_string(info.st_uid);
        if (S_ISREG(info.st_mode)) {
            const std::string bytes = Contents(entry->path());
            // Size and hash stand for the content, which keeps the text of a failed comparison
            // short even for large stores.
            what += " " + std::to_string(bytes.size()) + " bytes, hash " + std::to_string(std::hash<std::string>{}(bytes));
        }
        if (S_ISLNK(info.st_mode)) what += " -> " + fs::read_symlink(entry->path(), error).string();
        tree[entry->path().lexically_relative(folder).string()] = what;
    }
    return tree;
}

// Leaves out modes and contents, for the cases where just the coming and going of files matters.
// The map is sorted, so equal sets of names give equal texts.
std::string Names(const std::map<std::string, std::string>& tree) {
    std::string names;
    for (const auto& [name, what] : tree) names += " " + name;
    return names.empty() ? " (nothing)" : names;
}

// ---- a store that does not exist ------------------------------------------------------------

constexpr char kManagerPath[] = "Software\\QOR\\System Manager Service Registry 1.0";
constexpr char kMade[] = "Software\\QOR Tests\\Store\\Made";

// Every kind of read of a registry with nothing installed, and the calls that would write but
// find nothing to change; empty when each answers as on a machine where nothing was installed.
std::string ReadsAnEmptyRegistry() {
    HKEY key = nullptr;
    char name[64];
    DWORD length = sizeof name;
    BYTE data[16];
    DWORD size = sizeof data;
    DWORD wideSize = sizeof data;
    DWORD disposition = 0;
    // All seven calls are made while this table is filled, from top to bottom, and are compared
    // only afterwards. The two value reads have a size of their own each, since a call may change
    // the one it is given. The handle is shared, because only the last call is expected to fill
    // it.
    const struct {
        const char* what;
        LONG expected;
        LONG got;
    } calls[] = {
        {"opening the System Manager's key path", ERROR_FILE_NOT_FOUND,
         RegOpenKeyExA(HKEY_LOCAL_MACHINE, kManagerPath, 0, KEY_READ, &key)},
        {"opening a key for writing", ERROR_FILE_NOT_FOUND, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_ALL_ACCESS, &key)},
        {"enumerating the root's subkeys", ERROR_NO_MORE_ITEMS,
         RegEnumKeyExA(HKEY_LOCAL_MACHINE, 0, name, &length, nullptr, nullptr, nullptr, nullptr)},
        {"reading a value (single-byte)", ERROR_FILE_NOT_FOUND,
         RegQueryValueExA(HKEY_LOCAL_MACHINE, "Value", nullptr, nullptr, data, &size)},
        {"reading a value (UTF-16)", ERROR_FILE_NOT_FOUND,
         RegQueryValueExW(HKEY_LOCAL_MACHINE, u"Value", nullptr, nullptr, data, &wideSize)},
        {"deleting a key that is not there", ERROR_FILE_NOT_FOUND, RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software")},
        {"creating the root itself", ERROR_SUCCESS,
         RegCreateKeyExA(HKEY_LOCAL_MACHINE, "", 0, nullptr, 0, KEY_READ, nullptr, &key, &disposition)},
    };
    for (const auto& call : calls) {
        if (call.got != call.expected) {
            return std::string(call.what) + " gave " + std::to_string(call.got) + " instead of " + std::to_string(call.expected);
        }
    }
    RegCloseKey(key);
    // The root is there even when no store is, so creating it must report that it was opened.
    // Otherwise a mere look would count as a write and could make a store.
    if (disposition != REG_OPENED_EXISTING_KEY) return "creating the root itself created something";
    return {};
}

// Writes a key and reads it back in the same process; empty when the write gave expected and,
// done, is seen.
std::string WritesAndReadsBack(LONG expected) {
    HKEY key = nullptr;
    const LONG created =
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, kMade, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (created != expected) return "the write gave " + std::to_string(created) + " instead of " + std::to_string(expected);
    // The refusal was the expected one, so there is no handle to close and nothing to read back.
    // When success is expected, the rest has to hold as well.
    if (created != ERROR_SUCCESS) return {};
    // The size counts the terminator: four letters and a zero make 5.
    const LONG set = RegSetValueExA(key, "Value", 0, REG_SZ, reinterpret_cast<const BYTE*>("made"), 5);
    RegCloseKey(key);
    if (set != ERROR_SUCCESS) return "setting a value gave " + std::to_string(set);
    // Opens the key anew by its path instead of using the handle that wrote it, so the key has to
    // be found in the store and not just remembered by the handle.
    if (LONG error = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kMade, 0, KEY_READ, &key)) {
        return "the key written is not found: " + std::to_string(error);
    }
    char text[16] = {};
    DWORD size = sizeof text - 1;
    const LONG read = RegQueryValueExA(key, "Value", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    if (read != ERROR_SUCCESS || std::string(text) != "made") return "the value written reads back as \"" + std::string(text) + "\"";
    return {};
}

TEST_F(StoreFiles, AReadCreatesNothingAndOnlyAWriteMakesTheStore) {
    struct Case {
        const char* name;
        std::optional<std::string> store;  // {folder} stands for the case's folder; relative names are taken from it
        Environment environment;
        const char* madeAt;  // where a write makes the store, below the folder; null: nowhere
        LONG writeError;
    };
    const Case cases[] = {
        {"a store in folders that do not exist", "{folder}/made/nested/registry.db", {}, "made/nested/registry.db", ERROR_SUCCESS},
        {"a relative name", "registry.db", {}, "registry.db", ERROR_SUCCESS},
        {"a relative name in folders that do not exist", "sub/registry.db", {}, "sub/registry.db", ERROR_SUCCESS},
        {"a path through a file", "{folder}/file/registry.db", {}, nullptr, ERROR_PATH_NOT_FOUND},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a folder named 1, 2 and so on, so that the list of names before and after
        // belongs to it alone.
        const fs::path folder = folder_ / std::to_string(++n);
        fs::create_directories(folder);
        { std::ofstream(folder / "file") << "a file"; }
        auto placed = [&](std::string text) {
            // Puts the real folder in place of the mark, which is 8 characters long. A name
            // without the mark, such as sub/registry.db, comes out unchanged and so stays
            // relative.
            for (size_t at; (at = text.find("{folder}")) != std::string::npos;) text.replace(at, 8, folder.string());
            return text;
        };
        // The child works in the case's folder, since a relative store name is taken from there;
        // without it such a store would land in the folder the tests were started from.
        ForkSetup setup{.folder = folder};
        if (c.store) setup.store = placed(*c.store);
        for (const auto& [key, value] : c.environment) setup.environment[key] = value ? std::optional(placed(*value)) : std::nullopt;

        const auto before = Tree(folder);
        // A first child only reads, and the folder is compared before the second one writes. In a
        // single child it could not be told which of the two had made something.
        EXPECT_EQ("", RunForked(setup, [](const std::function<void()>&) { return ReadsAnEmptyRegistry(); }));
        EXPECT_EQ(Names(before), Names(Tree(folder))) << "the reads created something";

        // A write makes the store, which the same process then reads; reads before it still
        // create nothing.
        EXPECT_EQ("", RunForked(setup, [&](const std::function<void()>&) -> std::string {
                      if (std::string failure = ReadsAnEmptyRegistry(); !failure.empty()) return failure;
                      return WritesAndReadsBack(c.writeError);
                  }));
        // The path leads through an ordinary file, so no store can be made there. The write must
        // fail without leaving folders behind, and there are no modes to check.
        if (c.madeAt == nullptr) {
            EXPECT_EQ(Names(before), Names(Tree(folder))) << "a write that failed left something";
            continue;
        }
        const fs::path store = folder / c.madeAt;
        EXPECT_EQ(0600u, Mode(store));
        // The child left through _exit and so did not close its store; the log files it made must
        // still be there, private like the store.
        EXPECT_EQ(0600u, Mode(store.string() + "-wal"));
        EXPECT_EQ(0600u, Mode(store.string() + "-shm"));
        // Climbs from the store's folder up to the case's own, which was made by the test and is
        // not checked. For made/nested/registry.db it checks made/nested and then made; for
        // registry.db there is nothing to climb.
        for (fs::path made = store.parent_path(); made != folder; made = made.parent_path()) EXPECT_EQ(0700u, Mode(made)) << made;
    }
}

TEST_F(StoreFiles, AReaderOfTheEmptyRegistrySeesTheStoreAnotherProcessMakes) {
    const fs::path store = folder_ / "later" / "registry.db";
    const std::string failure = RunForked(
        {.store = store.string()},
        [](const std::function<void()>& pause) -> std::string {
            HKEY key = nullptr;
            // This first open has to find nothing, and it settles the process on its store while
            // there is none. The read after the pause shows that the process does not hold on to
            // that answer but looks again.
            if (LONG error = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPopulated, 0, KEY_READ, &key); error != ERROR_FILE_NOT_FOUND) {
                return "before the writer: opening the key gave " + std::to_string(error);
            }
            pause();
            if (std::string f = ReadsValue("stored"); !f.empty()) return "after the writer: " + f;
            return {};
        },
        [&] { EXPECT_EQ(0, RunInChild("Populate", {{"QOR_REGISTRY", store.string()}})); });
    EXPECT_EQ("", failure);
}

TEST_F(StoreFiles, AStoreWhosePathIsAsLongAsTheSystemAllowsIsUsedAndALongerOneIsRefusedLeavingNothing) {
    // Folders of 200-byte names: the store's path past 512 bytes (where the database's own limit
    // lies), near the system's limit, and one past it.
    auto deepStore = [&](size_t length) {
        fs::path path = folder_ / "deep";
        const std::string file = "/registry.db";
        while (path.string().size() + 201 + file.size() < length) path /= std::string(200, 'f');
        // Fills up the remainder with one shorter folder name, so the path gets exactly the length
        // asked for. With folder_ 21 bytes long, a length of 600 gives two long folders, 428 bytes
        // so far, and a rest of 159: 428 + 1 + 159 + 12 = 600.
        const size_t rest = length - path.string().size() - file.size() - 1;
        if (rest > 0) path /= std::string(rest, 'g');
        return path.string() + file;
    };
    // Gives 4091, the number the message below has to name. The room for the log's suffix is part
    // of it, because a store whose log could not be named beside it would be of no use.
    constexpr size_t kSystemLongest = 4096 - 1 - 4;  // a byte for the terminator, "-wal" after it
    for (size_t length : {size_t{600}, kSystemLongest}) {
        SCOPED_TRACE(length);
        const std::string store = deepStore(length);
        ASSERT_EQ(length, store.size());
        EXPECT_EQ("", RunForked({.store = store}, [](const std::function<void()>&) { return WritesAndReadsBack(ERROR_SUCCESS); }));
        // The fork above has written the path through one process; this pair adds a writer that
        // closes the store on exit and a second process that has to find the value by the same
        // long name.
        EXPECT_EQ(0, RunInChild("Populate", {{"QOR_REGISTRY", store}}));
        EXPECT_EQ(0, RunInChild("ReadPopulated", {{"QOR_REGISTRY", store}}));
        // Cleared after each length, so the check at the end, that the refused store left no
        // folder, does not find those of a store that worked.
        fs::remove_all(folder_ / "deep");
    }

    const std::string store = deepStore(kSystemLongest + 1);
    const std::string failure = RunForked({.store = store}, [&](const std::function<void()>&) -> std::string {
        // Reads find an empty registry even under a name too long to exist, since no store can be
        // there. Only the write reports the length, and afterwards the problem gives the path, its
        // 4092 bytes and the limit.
        if (std::string f = ReadsAnEmptyRegistry(); !f.empty()) return f;
        if (std::string f = WritesAndReadsBack(ERROR_FILENAME_EXCED_RANGE); !f.empty()) return f;
        const std::string expected = "the registry store " + store + " cannot be used: its full path is " +
                                     std::to_string(store.size()) + " bytes long, more than the system allows (4091)";
        return StoreProblem() == expected ? "" : "the store's problem reads \"" + StoreProblem() + "\"";
    });
    EXPECT_EQ("", failure);
    EXPECT_FALSE(fs::exists(folder_ / "deep")) << "the refused store left folders behind";
}

// ---- stores of whom the caller may trust -------------------------------------------------------

// Layouts in folders of their own, each with a store filled by Populate (or its copy), and what
// the caller makes of them: as the superuser, whom the stores of others must not give their
// modules to, or as another user.
class TrustedStores : public testing::Test {
protected:
    void SetUp() override {
        // Returning here leaves folder_ empty. TearDown still follows, and removing an empty path
        // does nothing.
        if (!Superuser()) GTEST_SKIP() << "needs files of another user: run as the superuser, as CI does";
        char pattern[] = "/tmp/qor-trust-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        folder_ = pattern;
        // Opened for others to pass through, as the row for the machine's store is read by a child
        // that has become the unprivileged user.
        ASSERT_EQ(0, chmod(folder_.c_str(), 0755));
        const fs::path healthy = folder_ / "healthy" / "registry.db";
        ASSERT_EQ(0, RunInChild("Populate", {{"QOR_REGISTRY", healthy.string()}}));
        // Taken after the child has exited and its log has gone back into the file, so the bytes
        // are a complete store that CopyStore can write anywhere.
        healthy_ = Contents(healthy);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
public:
    // A copy of the populated store, the superuser's, mode 0644 (as the machine's store).
    void CopyStore(const fs::path& path) {
        { std::ofstream(path, std::ios::binary) << healthy_; }
        // Set after the stream is closed and whatever the umask is. A umask of 002 would leave the
        // file at 0664, which the table below refuses.
        ASSERT_EQ(0, chmod(path.c_str(), 0644));
    }

    fs::path folder_;
    std::string healthy_;
};

// Changes the owner of a link itself, not of its target. As a failed ASSERT returns from here
// alone, a layout would go on, but the case is marked as failed.
void GiveAway(const fs::path& path) { ASSERT_EQ(0, lchown(path.c_str(), kUnprivileged, kUnprivileged)) << path; }

// The rows come in groups: the store's own owner and mode, its folder, links on the way to it, the
// files beside it, and a folder prepared before there is a store. Each refused layout differs from
// an accepted one in a single point, so the message names what the row is about.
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
    // Holds the number of kUnprivileged as text; changing one means changing the other.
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
             // The leading 1 is the sticky bit, which keeps users from renaming or removing files
             // of others in the folder. That is the whole difference from the refused 0777 above.
             chmod(f.c_str(), 01777);
             return (f / "registry.db").string();
         },
         ""},
        {"another user's store in a sticky folder",
         [](TrustedStores& t, const fs::path& f) {
             t.CopyStore(f / "registry.db");
             GiveAway(f / "registry.db");
             chmod(f.c_str(), 01777);
             return (f / "registry.db").string();
         },
         "it belongs to " + nobody},
        {"in another user's folder",
         [](TrustedStores& t, const fs::path& f) {
             t.CopyStore(f / "registry.db");
             // The store inside still belongs to root. Whoever owns the folder can put another
             // file in its place, so the folder's owner is judged separately.
             GiveAway(f);
             return (f / "registry.db").string();
         },
         "its folder {f} belongs to " + nobody},
        {"through another user's link",
         [](TrustedStores& t, const fs::path& f) {
             t.CopyStore(f / "registry.db");
             // The target is a relative name, which is looked up from the link's own folder f and
             // so finds the store beside it.
             fs::create_symlink("registry.db", f / "link.db");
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
             // The link stands for a folder on the way, and the name given goes on behind it. The
             // message has to name the link and not the store.
             fs::create_symlink(f / "real", f / "linked");
             GiveAway(f / "linked");
             return (f / "linked" / "registry.db").string();
         },
         "it is reached through the symbolic link {f}/linked, which belongs to " + nobody},
        {"through a link of root's in a folder others may write",
         [](TrustedStores& t, const fs::path& f) {
             t.CopyStore(f / "registry.db");
             fs::create_directory(f / "open");
             // Only the folder of the link is open to all; the store's own folder f keeps 0755. So
             // the folders of links on the way are judged as well as the store's.
             chmod((f / "open").c_str(), 0777);
             fs::create_symlink(f / "registry.db", f / "open" / "link.db");
             return (f / "open" / "link.db").string();
         },
         "the folder {f}/open of the symbolic link {f}/open/link.db may be written by other users and is not sticky (mode 0777)"},
        {"another user's log file beside it",
         [](TrustedStores& t, const fs::path& f) {
             t.CopyStore(f / "registry.db");
             { std::ofstream(f / "registry.db-wal"); }
             GiveAway(f / "registry.db-wal");
             return (f / "registry.db").string();
         },
         "its log file {f}/registry.db-wal belongs to " + nobody},
        {"a log file beside it that is a link",
         [](TrustedStores& t, const fs::path& f) {
             t.CopyStore(f / "registry.db");
             // Root makes the link, so nothing is wrong with its owner. The row shows that a log
             // file also has to be a plain file.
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
             // Only the folders are made, no store. The answer must be a refusal and not an empty
             // registry, or a later write would put the store into a folder that another user
             // controls.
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
        // Fixes the mode against the umask before the layout runs, since layouts that do not touch
        // the folder count on its being acceptable.
        chmod(f.c_str(), 0755);
        const std::string named = c.layout(*this, f);
        ForkSetup setup{.asOtherUser = c.asOtherUser};
        setup.store = named;
        const std::string& shown = named;
        std::string problem = c.problem;
        // Replaces every mark and not just the first: the row with the folder open names {f}
        // twice.
        for (size_t at; (at = problem.find("{f}")) != std::string::npos;) problem.replace(at, 3, f.string());

        // Records type, mode, owner and content of everything in the case's folder. The comparison
        // at the end leaves out the accepted stores, whose use may add log files.
        const auto before = Tree(f);
        const std::string failure = RunForked(setup, [&](const std::function<void()>&) -> std::string {
            if (problem.empty()) return ReadsValue("stored");
            HKEY key = nullptr;
            if (LONG error = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPopulated, 0, KEY_READ, &key); error != ERROR_ACCESS_DENIED) {
                return "reading gave " + std::to_string(error);
            }
            const std::string expected = "the registry store " + shown + " is not used: " + problem;
            if (StoreProblem() != expected) return "the store's problem reads \"" + StoreProblem() + "\"";
            const LONG written = RegCreateKeyExA(HKEY_LOCAL_MACHINE, kMade, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
            if (written != ERROR_ACCESS_DENIED) return "writing gave " + std::to_string(written);
            // Asked a second time because the refused write might have replaced the reason or
            // cleared it.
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
    fs::create_directories(lib / "qor");
    ASSERT_EQ(0, chmod((lib / "qor").c_str(), 0755));
    // The first store lacks just its file, the second its folder too. To the other user both must
    // look like an empty registry.
    for (const fs::path& store : {lib / "qor" / "registry.db", lib / "missing" / "registry.db"}) {
        SCOPED_TRACE(store.string());
        // Taken inside the loop, since the superuser's write at the end of the first round adds a
        // store to the folder.
        const auto before = Tree(folder_);
        EXPECT_EQ("", RunForked({.store = store.string(), .asOtherUser = true}, [](const std::function<void()>&) -> std::string {
                      if (std::string f = ReadsAnEmptyRegistry(); !f.empty()) return f;
                      if (std::string f = WritesAndReadsBack(ERROR_ACCESS_DENIED); !f.empty()) return f;
                      // The write was refused because this user may not make the store, which is
                      // no fault of the store's; a problem told here would alarm users of a
                      // machine where nothing is installed yet.
                      return StoreProblem().empty() ? "" : "a problem is told: " + StoreProblem();
                  }));
        EXPECT_EQ(Names(before), Names(Tree(folder_))) << "another user's reads or writes made something";
        // Has to come after the other user's child, because it makes the store. It also shows that
        // the place was usable and the refusal was a matter of the user.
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
    // The unprivileged user makes the link itself, which the sticky folder open to all allows.
    // With no store given, the child's QOR_REGISTRY is unset, and it makes no registry call.
    const std::string made = RunForked({.asOtherUser = true}, [&](const std::function<void()>&) -> std::string {
        return symlink(precious.c_str(), link.c_str()) == 0 ? "" : "could not make the link";
    });
    ASSERT_EQ("", made);
    const std::string failure = RunForked({.store = link.string()}, [&](const std::function<void()>&) -> std::string {
        const std::string written = WritesAndReadsBack(ERROR_ACCESS_DENIED);
        if (!written.empty()) return written;
        const std::string expected = "the registry store " + link.string() +
                                     " is not used: it is reached through the symbolic link " + link.string() +
                                     ", which belongs to user nobody (uid 65534), not to you or root";
        return StoreProblem() == expected ? "" : "the store's problem reads \"" + StoreProblem() + "\"";
    });
    EXPECT_EQ("", failure);
    // A writer following the link would have opened this file as its store. Its text must be
    // unchanged, and the folder must hold the link and nothing else, no log files either. Names
    // looks at the keys of the map alone, so the empty description given there does not matter.
    EXPECT_EQ("the superuser's own file", Contents(precious));
    EXPECT_EQ(Names({{"registry.db", ""}}), Names(Tree(open)));
}

TEST_F(ReaderStores, AStoreWithoutItsLogFilesSaysSoAndItsOwnerOpeningItOnceRestoresThem) {
    if (!Superuser()) GTEST_SKIP() << "needs a store of another user: run as the superuser, as CI does";
    const fs::path written = WrittenStore("written");
    const fs::path store = folder_ / "alone" / "registry.db";
    fs::create_directories(store.parent_path());
    fs::copy_file(written, store);
    ASSERT_EQ(0, chmod(store.c_str(), 0644));
    ASSERT_EQ(0, chmod(store.parent_path().c_str(), 0755));
    // The whole message is compared, so it depends on the store belonging to root, which holds
    // because this case runs only as the superuser.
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
    // The refused reader must not have made the log itself, or the owner's step below would have
    // nothing left to restore.
    EXPECT_FALSE(fs::exists(store.string() + "-wal"));

    // Its owner reads it once; the log files it makes are shared as the store is.
    ASSERT_EQ(0, RunInChild("ReadPopulated", {{"QOR_REGISTRY", store.string()}}));
    EXPECT_EQ(0644u, Mode(store.string() + "-wal"));
    EXPECT_EQ(0644u, Mode(store.string() + "-shm"));
    // The same reader as before, with nothing changed but the log files, now reads the value and
    // is still refused every write.
    EXPECT_EQ("", RunAsReader(store, [&](const std::function<void()>&) { return ReadsOnly(store, "stored"); }));
}

}  // namespace
