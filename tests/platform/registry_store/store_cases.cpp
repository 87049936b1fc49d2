// What the registry store's cases share (store_cases.h): their child processes and forked
// children, the populated store read back, the store's problem and the folders' trees.
#include "store_cases.h"

#include <fcntl.h>
#include <grp.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

// Store cases need processes with their own environment, user and registry connection, and there
// are two ways here to get one. RunInChild starts the test program again for a single
// InChildProcess test and reports through its exit status. RunForked forks, lets EnterSetup
// prepare the child, runs the caller's steps there and carries their failure text back through a
// pipe. The reading and writing helpers therefore return text, empty for success, instead of using
// test assertions, whose failures in a forked child would not be recorded in the parent.
extern char** environ;

namespace qortest::store {

// InChild looks only at whether this variable is present, not at its value.
constexpr char kChildMarker[] = "QOR_STORE_TEST_CHILD";

// Returns the child's exit status, or -1 when it could not be started or waited for, or was ended
// by a signal.
int RunInChild(const std::string& name, const Environment& changes) {
    // Keyed by name, so a change replaces the inherited entry instead of adding a second one.
    std::map<std::string, std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        // Splits at the first '=', so "A=b=c" becomes A with the value "b=c".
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
    // Set after the changes, so none of them can remove it.
    env[kChildMarker] = "1";
    std::vector<std::string> envText;
    for (const auto& [key, value] : env) envText.push_back(key + "=" + value);
    // These pointers lead into envText, which must be complete first: growing it later could move
    // the strings.
    std::vector<char*> envp;
    for (auto& text : envText) envp.push_back(text.data());
    envp.push_back(nullptr);

    std::string program = "/proc/self/exe";
    std::string filter = "--gtest_filter=InChildProcess." + name;
    char* argv[] = {program.data(), filter.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool InChild() { return std::getenv(kChildMarker) != nullptr; }

// Masks off the file type, so 0100600 becomes 0600. The -1 for a failed stat has bits outside the
// mask and so equals no real mode.
mode_t Mode(const fs::path& path) {
    struct stat info{};
    if (stat(path.c_str(), &info) != 0) return static_cast<mode_t>(-1);
    return info.st_mode & 07777;
}

void ExpectPopulated() {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPopulated, 0, KEY_READ, &key));
    char text[16] = {};
    DWORD size = sizeof text;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "Value", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size));
    EXPECT_STREQ("stored", text);
    RegCloseKey(key);
}

bool Superuser() { return geteuid() == 0; }

std::string ReadsValue(const std::string& expected) {
    HKEY key = nullptr;
    // ERROR_SUCCESS is zero, so any other result enters the branch.
    if (LONG error = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPopulated, 0, KEY_READ, &key)) {
        return "opening the key failed with " + std::to_string(error);
    }
    char text[32] = {};
    // Holding back one byte of the zeroed buffer keeps the text terminated even if the stored
    // value has no terminator.
    DWORD size = sizeof text - 1;
    const LONG error = RegQueryValueExA(key, "Value", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    if (error != ERROR_SUCCESS) return "reading the value failed with " + std::to_string(error);
    if (text != expected) return "read \"" + std::string(text) + "\" instead of \"" + expected + "\"";
    return {};
}

namespace {

std::string EnterSetup(const ForkSetup& setup) {
    if (!setup.folder.empty() && chdir(setup.folder.c_str()) != 0) return "could not enter " + setup.folder.string();
    // Without a store the variable is removed, so the child does not inherit the location the test
    // program itself was given.
    if (setup.store) {
        if (setenv("QOR_REGISTRY", setup.store->c_str(), 1) != 0) return "could not name the store";
    } else {
        unsetenv("QOR_REGISTRY");
    }
    for (const auto& [key, value] : setup.environment) {
        if (value) {
            setenv(key.c_str(), value->c_str(), 1);
        } else {
            unsetenv(key.c_str());
        }
    }
    // Comes last because the unprivileged user might not be able to enter the folder. Within it,
    // setuid follows the group calls, which need the rights it gives up. When the tests do not run
    // as the superuser, the child keeps its user.
    if (setup.asOtherUser && Superuser() &&
        (setgroups(0, nullptr) != 0 || setgid(kUnprivileged) != 0 || setuid(kUnprivileged) != 0)) {
        return "could not become the unprivileged user";
    }
    return {};
}

}  // namespace

// Three pipes join the two processes: report carries the failure text and paused a byte saying
// that the child waits, both towards the parent, while resume carries the byte that lets it go on.
// Steps may call pause at most once, because the parent answers one and then reads report until it
// closes.
std::string RunForked(const ForkSetup& setup, const ReaderSteps& steps, const std::function<void()>& meanwhile) {
    int report[2], paused[2], resume[2];
    if (pipe(report) != 0 || pipe(paused) != 0 || pipe(resume) != 0) return "no pipes";
    // Output still buffered here would be copied into the child and could appear twice.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return "no child";
    if (pid == 0) {
        close(report[0]);
        close(paused[0]);
        close(resume[1]);
        std::string failure = EnterSetup(setup);
        if (failure.empty()) {
            failure = steps([&] {
                char step = 'p';
                if (write(paused[1], &step, 1) == 1 && read(resume[0], &step, 1) == 1) return;
            });
        }
        if (!failure.empty() && write(report[1], failure.data(), failure.size()) < 0) failure = "?";
        // Skips the exit handlers and static destructors that the child inherited from the test
        // program.
        _exit(failure.empty() ? 0 : 1);
    }
    // The parent must drop its copies of the write ends, or its reads below would not see the end
    // of the pipes when the child exits.
    close(report[1]);
    close(paused[1]);
    close(resume[0]);
    char step = 0;
    // A child that ends without pausing closes the pipe, read gives 0, and meanwhile is not run.
    if (read(paused[0], &step, 1) == 1) {
        if (meanwhile) meanwhile();
        if (write(resume[1], &step, 1) != 1) step = 0;
    }
    std::string failure;
    char buffer[256];
    // Drains the pipe before waiting for the child, which could otherwise block on a full pipe
    // while the parent waits for it to exit.
    for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;) failure.append(buffer, static_cast<size_t>(n));
    close(report[0]);
    close(paused[0]);
    close(resume[1]);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return "lost the child";
    // A crash leaves no text, so the exit status has to reveal it.
    if (failure.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) return "the child did not end normally";
    return failure;
}

std::string StoreProblem() {
    // The first call only asks for the length, and the extra byte is for the terminator. The
    // second fills the buffer, and min keeps the result inside it should the text have grown
    // between the calls.
    std::string text(QorRegistryStoreProblem(nullptr, 0) + 1, '\0');
    text.resize(std::min<size_t>(QorRegistryStoreProblem(text.data(), static_cast<DWORD>(text.size())), text.size() - 1));
    return text;
}

constexpr char kManagerPath[] = "Software\\QOR\\System Manager Service Registry 1.0";

std::string ReadsAnEmptyRegistry() {
    HKEY key = nullptr;
    char name[64];
    DWORD length = sizeof name;
    BYTE data[16];
    DWORD size = sizeof data;
    DWORD wideSize = sizeof data;
    DWORD disposition = 0;
    // The initializers run in the order listed, so all the calls are made before the first result
    // is checked. Each size has its own variable because the calls may change it.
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
    // The key comes from the last call, the one expected to succeed.
    RegCloseKey(key);
    if (disposition != REG_OPENED_EXISTING_KEY) return "creating the root itself created something";
    return {};
}

std::string WritesAndReadsBack(LONG expected) {
    HKEY key = nullptr;
    const LONG created =
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, kMade, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (created != expected) return "the write gave " + std::to_string(created) + " instead of " + std::to_string(expected);
    // An expected error ends the check here, as there is nothing to read back.
    if (created != ERROR_SUCCESS) return {};
    const LONG set = RegSetValueExA(key, "Value", 0, REG_SZ, reinterpret_cast<const BYTE*>("made"), 5);
    RegCloseKey(key);
    if (set != ERROR_SUCCESS) return "setting a value gave " + std::to_string(set);
    // Opened anew, so the value is read through a different handle from the one that wrote it.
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

}  // namespace qortest::store
