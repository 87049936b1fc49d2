// A reader that keeps its connection and its handles open reads every change made before it
// reads, whoever made it: another process that stays, a process that comes and goes, another
// thread of the reader, the reader's own thread. Reads repeated while the store is unchanged are
// answered from what the reader read before, so each case has the reader read the old state
// first, then the change made, then the reader read again. Writers killed at random points,
// children forked from a reader and a reader that may not write the store are held to the same
// rule.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "qor/platform.h"
#include "registry_tree.h"

extern char** environ;

namespace {

using qortest::DeleteRegistryTree;

constexpr char kHelper[] = "QOR_FRESHNESS_HELPER";
constexpr char kBase[] = "Software\\QOR Tests\\Freshness";

std::string CaseKey(size_t n) { return std::string(kBase) + "\\case " + std::to_string(n); }

// ---- the registry as the cases use it ----------------------------------------------------------

class Key {
public:
    Key() = default;
    ~Key() { Close(); }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    HKEY Get() const { return key_; }
    HKEY* Out() {
        Close();
        return &key_;
    }
    void Close() {
        if (key_ != nullptr) RegCloseKey(key_);
        key_ = nullptr;
    }

private:
    HKEY key_ = nullptr;
};

LONG Make(const std::string& path, HKEY* key) {
    return RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key, nullptr);
}

LONG Open(const std::string& path, HKEY* key) { return RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, key); }

LONG Set(HKEY key, const std::u16string& name, DWORD type, const std::string& data) {
    return RegSetValueExW(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                          static_cast<DWORD>(data.size()));
}

LONG SetAt(const std::string& path, const std::u16string& name, DWORD type, const std::string& data) {
    Key key;
    if (LONG error = Make(path, key.Out())) return error;
    return Set(key.Get(), name, type, data);
}

// A value as a reader gets it: the error, and with ERROR_SUCCESS its type and bytes.
std::string Read(HKEY key, const std::u16string& name) {
    std::string data(4096, '\0');
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(data.size());
    const LONG error = RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
    if (error != ERROR_SUCCESS) return "error " + std::to_string(error);
    data.resize(size);
    return "type " + std::to_string(type) + ", " + std::to_string(size) + " bytes: " + data;
}

std::string ReadAt(const std::string& path, const std::u16string& name) {
    Key key;
    if (LONG error = Open(path, key.Out())) return "opening: error " + std::to_string(error);
    return Read(key.Get(), name);
}

std::string Expected(DWORD type, const std::string& data) {
    return "type " + std::to_string(type) + ", " + std::to_string(data.size()) + " bytes: " + data;
}

// The subkeys of a key, in order, and how the enumeration ended.
std::string Subkeys(HKEY key) {
    std::string names;
    for (DWORD index = 0;; ++index) {
        char name[300];
        DWORD length = sizeof name;
        const LONG error = RegEnumKeyExA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (error != ERROR_SUCCESS) return names + "(end " + std::to_string(error) + ")";
        names += std::string(name, length) + " ";
    }
}

std::string SubkeysAt(const std::string& path) {
    Key key;
    if (LONG error = Open(path, key.Out())) return "opening: error " + std::to_string(error);
    return Subkeys(key.Get());
}

// Bytes of a value: seeded, so that old and new differ. Text is UTF-16 of letters ending in its
// terminator, as a program writes it.
bool IsText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

std::string Bytes(DWORD type, size_t size, int seed) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        if (IsText(type)) {
            data[i] = i % 2 == 0 ? static_cast<char>('a' + (seed + i / 2) % 26) : '\0';
        } else {
            data[i] = static_cast<char>((seed * 31 + i * 7) & 0xFF);
        }
    }
    if (IsText(type) && size >= 2) data[size - 2] = data[size - 1] = '\0';
    return data;
}

std::string Dword(uint32_t value) { return std::string(reinterpret_cast<const char*>(&value), sizeof value); }

std::u16string ValueName(int n) {
    const std::string text = "value " + std::to_string(n);
    return std::u16string(text.begin(), text.end());
}

// ---- the changes -----------------------------------------------------------------------------

// The reader's handles, kept open from its first look to its second.
using Handles = std::map<std::string, Key>;

// One change. prepare and apply work by key path alone, so that any process can make them; look
// and check run in the reader, look before the change (opening the handles the reader keeps)
// and check after it. look and check give what went wrong, empty when nothing did.
struct Change {
    std::string name;
    std::function<LONG(const std::string& at)> prepare;
    std::function<std::string(const std::string& at, Handles& handles)> look;
    std::function<LONG(const std::string& at)> apply;
    std::function<std::string(const std::string& at, Handles& handles)> check;
};

std::string Differs(const std::string& what, const std::string& expected, const std::string& got) {
    return expected == got ? "" : what + ": expected \"" + expected + "\", got \"" + got + "\"";
}

// A value set, of each type the store keeps and sizes from none to 2,000 bytes, where the
// reader read another before.
void AddValuesSet(std::vector<Change>& changes) {
    const DWORD types[] = {REG_NONE, REG_SZ, REG_EXPAND_SZ, REG_BINARY, REG_DWORD, 5, 6, REG_MULTI_SZ, 8, 9, 10, REG_QWORD};
    for (const DWORD type : types) {
        const std::vector<size_t> sizes = IsText(type) ? std::vector<size_t>{0, 2, 256, 2000}
                                                      : std::vector<size_t>{0, 1, 2, 255, 256, 2000};
        for (const size_t size : sizes) {
            const std::string old = Bytes(REG_BINARY, 16, 1);
            const std::string now = Bytes(type, size, 2);
            changes.push_back(
                {"a value of type " + std::to_string(type) + " and " + std::to_string(size) + " bytes set",
                 [old](const std::string& at) {
                     Key key;
                     if (LONG error = Make(at, key.Out())) return error;
                     if (LONG error = Set(key.Get(), u"Other", REG_DWORD, Dword(0x04030201))) return error;
                     return Set(key.Get(), u"V", REG_BINARY, old);
                 },
                 [old](const std::string& at, Handles& handles) {
                     if (LONG error = Open(at, handles[at].Out())) return "opening: error " + std::to_string(error);
                     return Differs("before", Expected(REG_BINARY, old), Read(handles[at].Get(), u"V"));
                 },
                 [type, now](const std::string& at) { return SetAt(at, u"V", type, now); },
                 [type, now](const std::string& at, Handles& handles) {
                     std::string failure = Differs("through the handle", Expected(type, now), Read(handles[at].Get(), u"V"));
                     if (failure.empty()) failure = Differs("opened again", Expected(type, now), ReadAt(at, u"V"));
                     if (failure.empty()) failure = Differs("the other value", Expected(REG_DWORD, Dword(0x04030201)), ReadAt(at, u"Other"));
                     return failure;
                 }});
        }
    }
}

void AddKeyChanges(std::vector<Change>& changes) {
    changes.push_back(
        {"a value made where the reader found none",
         [](const std::string& at) { return SetAt(at, u"Present", REG_SZ, Bytes(REG_SZ, 8, 3)); },
         [](const std::string& at, Handles& handles) {
             if (LONG error = Open(at, handles[at].Out())) return "opening: error " + std::to_string(error);
             return Differs("before", "error 2", Read(handles[at].Get(), u"New"));
         },
         [](const std::string& at) { return SetAt(at, u"New", REG_SZ, Bytes(REG_SZ, 10, 4)); },
         [](const std::string& at, Handles& handles) {
             return Differs("after", Expected(REG_SZ, Bytes(REG_SZ, 10, 4)), Read(handles[at].Get(), u"NEW"));
         }});
    changes.push_back(
        {"a key made where the reader found none",
         [](const std::string& at) {
             Key b, d;
             if (LONG error = Make(at + "\\b", b.Out())) return error;
             return Make(at + "\\d", d.Out());
         },
         [](const std::string& at, Handles& handles) {
             Key missing;
             if (Open(at + "\\c", missing.Out()) != ERROR_FILE_NOT_FOUND) return std::string("c is there before");
             if (LONG error = Open(at, handles[at].Out())) return "opening: error " + std::to_string(error);
             return Differs("before", "b d (end 259)", Subkeys(handles[at].Get()));
         },
         [](const std::string& at) { return SetAt(at + "\\c\\deeper", u"V", REG_DWORD, Dword(7)); },
         [](const std::string& at, Handles& handles) {
             std::string failure = Differs("the subkeys", "b c d (end 259)", Subkeys(handles[at].Get()));
             if (failure.empty()) failure = Differs("its subkey", "deeper (end 259)", SubkeysAt(at + "\\c"));
             if (failure.empty()) failure = Differs("its value", Expected(REG_DWORD, Dword(7)), ReadAt(at + "\\C\\Deeper", u"V"));
             return failure;
         }});
    changes.push_back(
        {"a key deleted with its values, under the reader's handles",
         [](const std::string& at) { return SetAt(at + "\\gone", u"V", REG_SZ, Bytes(REG_SZ, 6, 5)); },
         [](const std::string& at, Handles& handles) {
             if (LONG error = Open(at + "\\gone", handles["gone"].Out())) return "opening: error " + std::to_string(error);
             if (LONG error = Open(at, handles[at].Out())) return "opening: error " + std::to_string(error);
             std::string failure = Differs("before", Expected(REG_SZ, Bytes(REG_SZ, 6, 5)), Read(handles["gone"].Get(), u"V"));
             if (failure.empty()) failure = Differs("the subkeys before", "gone (end 259)", Subkeys(handles[at].Get()));
             return failure;
         },
         [](const std::string& at) { return RegDeleteKeyA(HKEY_LOCAL_MACHINE, (at + "\\gone").c_str()); },
         [](const std::string& at, Handles& handles) {
             std::string failure = Differs("through its handle", "error 1018", Read(handles["gone"].Get(), u"V"));
             if (failure.empty()) failure = Differs("its subkeys", "(end 1018)", Subkeys(handles["gone"].Get()));
             if (failure.empty()) failure = Differs("opened again", "opening: error 2", ReadAt(at + "\\gone", u"V"));
             if (failure.empty()) failure = Differs("the subkeys", "(end 259)", Subkeys(handles[at].Get()));
             return failure;
         }});
    changes.push_back(
        {"a key deleted and made again under the same name",
         [](const std::string& at) {
             if (LONG error = SetAt(at + "\\again", u"V", REG_SZ, Bytes(REG_SZ, 6, 6))) return error;
             return SetAt(at + "\\again", u"Old only", REG_DWORD, Dword(1));
         },
         [](const std::string& at, Handles& handles) {
             if (LONG error = Open(at + "\\again", handles["again"].Out())) return "opening: error " + std::to_string(error);
             if (LONG error = Open(at, handles[at].Out())) return "opening: error " + std::to_string(error);
             std::string failure = Differs("before", Expected(REG_SZ, Bytes(REG_SZ, 6, 6)), Read(handles["again"].Get(), u"V"));
             if (failure.empty()) failure = Differs("the subkeys before", "again (end 259)", Subkeys(handles[at].Get()));
             return failure;
         },
         [](const std::string& at) {
             if (LONG error = RegDeleteKeyA(HKEY_LOCAL_MACHINE, (at + "\\again").c_str())) return error;
             return SetAt(at + "\\AGAIN", u"V", REG_SZ, Bytes(REG_SZ, 8, 7));
         },
         [](const std::string& at, Handles& handles) {
             std::string failure = Differs("through the old handle", "error 1018", Read(handles["again"].Get(), u"V"));
             if (failure.empty()) failure = Differs("opened again", Expected(REG_SZ, Bytes(REG_SZ, 8, 7)), ReadAt(at + "\\again", u"V"));
             if (failure.empty()) failure = Differs("the old key's value", "error 2", ReadAt(at + "\\again", u"Old only"));
             if (failure.empty()) failure = Differs("the subkeys", "AGAIN (end 259)", Subkeys(handles[at].Get()));
             return failure;
         }});
    // More subkeys than one read of them brings: the change falls in the middle of what the
    // reader had read.
    changes.push_back(
        {"subkeys deleted and made among 300",
         [](const std::string& at) {
             for (int n = 0; n < 300; ++n) {
                 Key key;
                 char name[16];
                 std::snprintf(name, sizeof name, "\\k%03d", n);
                 if (LONG error = Make(at + name, key.Out())) return error;
             }
             return static_cast<LONG>(ERROR_SUCCESS);
         },
         [](const std::string& at, Handles& handles) {
             if (LONG error = Open(at, handles[at].Out())) return "opening: error " + std::to_string(error);
             const std::string names = Subkeys(handles[at].Get());
             return names.find("k150 ") == std::string::npos || names.find("k299 (end 259)") == std::string::npos
                        ? "before: " + names
                        : std::string();
         },
         [](const std::string& at) {
             for (const char* gone : {"\\k000", "\\k150", "\\k299"}) {
                 if (LONG error = RegDeleteKeyA(HKEY_LOCAL_MACHINE, (at + gone).c_str())) return error;
             }
             for (const char* made : {"\\k150a", "\\a", "\\z"}) {
                 Key key;
                 if (LONG error = Make(at + made, key.Out())) return error;
             }
             return static_cast<LONG>(ERROR_SUCCESS);
         },
         [](const std::string& at, Handles& handles) {
             std::string expected = "a ";
             for (int n = 1; n < 299; ++n) {
                 char name[16];
                 std::snprintf(name, sizeof name, "k%03d ", n);
                 expected += n == 150 ? "k150a " : name;
             }
             expected += "z (end 259)";
             return Differs("the subkeys", expected, Subkeys(handles[at].Get()));
         }});
}

// Many values of one key changed at once: fewer, and more, than a reader reads of a key at once.
void AddManyValues(std::vector<Change>& changes) {
    for (const int count : {40, 150}) {
        changes.push_back(
            {std::to_string(count) + " values of one key changed",
             [count](const std::string& at) {
                 Key key;
                 if (LONG error = Make(at, key.Out())) return error;
                 for (int n = 0; n < count; ++n) {
                     if (LONG error = Set(key.Get(), ValueName(n), REG_BINARY, Bytes(REG_BINARY, 40, n))) return error;
                 }
                 return static_cast<LONG>(ERROR_SUCCESS);
             },
             [count](const std::string& at, Handles& handles) {
                 if (LONG error = Open(at, handles[at].Out())) return "opening: error " + std::to_string(error);
                 for (int n = 0; n < count; ++n) {
                     const std::string failure =
                         Differs("before", Expected(REG_BINARY, Bytes(REG_BINARY, 40, n)), Read(handles[at].Get(), ValueName(n)));
                     if (!failure.empty()) return failure;
                 }
                 return std::string();
             },
             [count](const std::string& at) {
                 Key key;
                 if (LONG error = Make(at, key.Out())) return error;
                 for (int n = 0; n < count; ++n) {
                     const DWORD type = n % 2 == 0 ? REG_SZ : REG_BINARY;
                     if (LONG error = Set(key.Get(), ValueName(n), type, Bytes(type, 2 * (n % 50) + 2, n + 100))) return error;
                 }
                 return Set(key.Get(), ValueName(count), REG_DWORD, Dword(5));
             },
             [count](const std::string& at, Handles& handles) {
                 for (int n = 0; n <= count; ++n) {
                     const DWORD type = n == count ? REG_DWORD : n % 2 == 0 ? REG_SZ : REG_BINARY;
                     const std::string data = n == count ? Dword(5) : Bytes(type, 2 * (n % 50) + 2, n + 100);
                     const std::string failure = Differs("value " + std::to_string(n), Expected(type, data), Read(handles[at].Get(), ValueName(n)));
                     if (!failure.empty()) return failure;
                 }
                 return std::string();
             }});
    }
}

std::vector<Change> Changes() {
    std::vector<Change> changes;
    AddValuesSet(changes);
    AddKeyChanges(changes);
    AddManyValues(changes);
    return changes;
}

// ---- who makes the change ----------------------------------------------------------------------

// Runs a step of this binary in a process of its own (FreshnessHelper.<step>), with the
// environment given added; its stdin and stdout, when asked for, are pipes of the caller's.
struct Helper {
    pid_t pid = -1;
    int to = -1;    // the helper's standard input
    int from = -1;  // the helper's standard output
};

Helper Spawn(const std::string& step, const std::map<std::string, std::string>& environment, bool piped) {
    std::vector<std::string> envText;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (environment.count(text.substr(0, text.find('='))) == 0) envText.push_back(text);
    }
    envText.push_back(std::string(kHelper) + "=1");
    for (const auto& [key, value] : environment) envText.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (auto& text : envText) envp.push_back(text.data());
    envp.push_back(nullptr);
    std::string program = "/proc/self/exe";
    std::string filter = "--gtest_filter=FreshnessHelper." + step;
    char* argv[] = {program.data(), filter.data(), nullptr};

    Helper helper;
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (piped) {
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return helper;
        // The pipes stand in for the helper's own descriptors 3 and 4, its test report keeping
        // standard output.
        posix_spawn_file_actions_adddup2(&actions, in[0], 3);
        posix_spawn_file_actions_adddup2(&actions, out[1], 4);
    }
    const int spawned = posix_spawn(&helper.pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (piped) {
        close(in[0]);
        close(out[1]);
        helper.to = in[1];
        helper.from = out[0];
    }
    if (spawned != 0) helper.pid = -1;
    return helper;
}

int Wait(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Applies change n in a short-lived process of its own.
LONG ApplyInNewProcess(size_t n, const std::string& at) {
    const Helper helper = Spawn("Apply", {{"QOR_FRESHNESS_CHANGE", std::to_string(n)}, {"QOR_FRESHNESS_AT", at}}, false);
    if (helper.pid < 0) return -1;
    return Wait(helper.pid) == 0 ? ERROR_SUCCESS : -1;
}

// A process that stays: it applies the changes it is asked for, one line each ("N at"), and
// answers each with the error of the change.
class StayingProcess {
public:
    StayingProcess() : helper_(Spawn("Serve", {}, true)) {}
    ~StayingProcess() {
        if (helper_.to >= 0) close(helper_.to);
        if (helper_.from >= 0) close(helper_.from);
        if (helper_.pid > 0) Wait(helper_.pid);
    }
    LONG Apply(size_t n, const std::string& at) {
        const std::string line = std::to_string(n) + " " + at + "\n";
        if (write(helper_.to, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return -1;
        std::string answer;
        char c = 0;
        while (read(helper_.from, &c, 1) == 1 && c != '\n') answer += c;
        return answer.empty() ? -1 : std::atol(answer.c_str());
    }

private:
    Helper helper_;
};

bool InHelper() { return std::getenv(kHelper) != nullptr; }

TEST(FreshnessHelper, Apply) {
    if (!InHelper()) GTEST_SKIP() << "a step of another case, run in a process of its own";
    const size_t n = std::strtoul(std::getenv("QOR_FRESHNESS_CHANGE"), nullptr, 10);
    ASSERT_EQ(ERROR_SUCCESS, Changes().at(n).apply(std::getenv("QOR_FRESHNESS_AT")));
}

TEST(FreshnessHelper, Serve) {
    if (!InHelper()) GTEST_SKIP() << "a step of another case, run in a process of its own";
    const std::vector<Change> changes = Changes();
    // The store is in use before the first change, as in a process that has been running.
    Key base;
    ASSERT_EQ(ERROR_SUCCESS, Make(kBase, base.Out()));
    std::string line;
    char c = 0;
    while (read(3, &c, 1) == 1) {
        if (c != '\n') {
            line += c;
            continue;
        }
        const size_t space = line.find(' ');
        const size_t n = std::strtoul(line.substr(0, space).c_str(), nullptr, 10);
        const std::string answer = std::to_string(changes.at(n).apply(line.substr(space + 1))) + "\n";
        ASSERT_EQ(static_cast<ssize_t>(answer.size()), write(4, answer.data(), answer.size()));
        line.clear();
    }
}

enum class Changer { StayingProcess, NewProcess, OtherThread, OwnThread };

class Freshness : public testing::TestWithParam<Changer> {};

TEST_P(Freshness, TheReaderReadsEveryChangeMadeBeforeItReads) {
    const std::vector<Change> changes = Changes();
    std::unique_ptr<StayingProcess> staying;
    if (GetParam() == Changer::StayingProcess) staying = std::make_unique<StayingProcess>();
    for (size_t n = 0; n < changes.size(); ++n) {
        const Change& change = changes[n];
        SCOPED_TRACE(change.name);
        const std::string at = CaseKey(n);
        ASSERT_EQ(ERROR_SUCCESS, DeleteRegistryTree(HKEY_LOCAL_MACHINE, at.c_str()));
        ASSERT_EQ(ERROR_SUCCESS, change.prepare(at));
        Handles handles;
        ASSERT_EQ("", change.look(at, handles));
        // The reader reads again, so that what it read is surely what it holds.
        ASSERT_EQ("", change.look(at, handles));
        LONG applied = -1;
        switch (GetParam()) {
            case Changer::StayingProcess:
                applied = staying->Apply(n, at);
                break;
            case Changer::NewProcess:
                applied = ApplyInNewProcess(n, at);
                break;
            case Changer::OtherThread:
                std::thread([&] { applied = change.apply(at); }).join();
                break;
            case Changer::OwnThread:
                applied = change.apply(at);
                break;
        }
        ASSERT_EQ(ERROR_SUCCESS, applied);
        EXPECT_EQ("", change.check(at, handles));
        handles.clear();
        EXPECT_EQ(ERROR_SUCCESS, DeleteRegistryTree(HKEY_LOCAL_MACHINE, at.c_str()));
    }
}

INSTANTIATE_TEST_SUITE_P(Changers, Freshness,
                         testing::Values(Changer::StayingProcess, Changer::NewProcess, Changer::OtherThread,
                                         Changer::OwnThread),
                         [](const testing::TestParamInfo<Changer>& changer) {
                             switch (changer.param) {
                                 case Changer::StayingProcess:
                                     return "AnotherProcessThatStays";
                                 case Changer::NewProcess:
                                     return "AShortLivedProcess";
                                 case Changer::OtherThread:
                                     return "AnotherThread";
                                 case Changer::OwnThread:
                                     return "ItsOwnThread";
                             }
                             return "";
                         });

// ---- writers killed, readers forked --------------------------------------------------------------

constexpr char kKilled[] = "Software\\QOR Tests\\Freshness\\killed";

// A blob of 2,000 bytes that names its round in its first four.
std::string Blob(int n) { return Dword(static_cast<uint32_t>(n)) + Bytes(REG_BINARY, 1996, n); }

// The state of the killed writer's key as a reader sees it through key: its counter, which round
// its blob is of (the writer sets the blob first, then the counter) and whether it is whole, and
// its subkeys.
std::string Describe(HKEY key) {
    DWORD counter = 0;
    DWORD size = sizeof counter;
    const LONG error = RegQueryValueExW(key, u"Counter", nullptr, nullptr, reinterpret_cast<BYTE*>(&counter), &size);
    if (error != ERROR_SUCCESS) return "counter: error " + std::to_string(error);
    std::string blob(4096, '\0');
    size = static_cast<DWORD>(blob.size());
    if (LONG e = RegQueryValueExW(key, u"Blob", nullptr, nullptr, reinterpret_cast<BYTE*>(blob.data()), &size)) {
        return "blob: error " + std::to_string(e);
    }
    blob.resize(size);
    uint32_t round = 0;
    if (blob.size() >= 4) std::memcpy(&round, blob.data(), 4);
    const bool whole = blob == Blob(static_cast<int>(round));
    return "counter " + std::to_string(counter) + ", blob of round " + std::to_string(round) + (whole ? "" : " NOT WHOLE") +
           ", subkeys " + Subkeys(key);
}

// Whether a description read while the writer writes could be one: a whole blob of the
// counter's round or a later one (the writer goes on between the reads).
bool Plausible(const std::string& described) {
    unsigned counter = 0, round = 0;
    if (std::sscanf(described.c_str(), "counter %u, blob of round %u", &counter, &round) != 2) return false;
    return described.find("NOT WHOLE") == std::string::npos && round >= counter;
}

// Whether a description of the store at rest is one the writer can leave: the blob the
// counter's or the next round's.
bool AtRest(const std::string& described) {
    unsigned counter = 0, round = 0;
    if (std::sscanf(described.c_str(), "counter %u, blob of round %u", &counter, &round) != 2) return false;
    return described.find("NOT WHOLE") == std::string::npos && (round == counter || round == counter + 1);
}

// A writer that runs until it is killed: each round sets the blob, the counter, makes a subkey of
// the counter's number and deletes the one before.
TEST(FreshnessHelper, WriteUntilKilled) {
    if (!InHelper()) GTEST_SKIP() << "a step of another case, run in a process of its own";
    Key key;
    ASSERT_EQ(ERROR_SUCCESS, Make(kKilled, key.Out()));
    DWORD counter = 0;
    DWORD size = sizeof counter;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(key.Get(), u"Counter", nullptr, nullptr, reinterpret_cast<BYTE*>(&counter), &size));
    for (int n = static_cast<int>(counter) + 1;; ++n) {
        ASSERT_EQ(ERROR_SUCCESS, Set(key.Get(), u"Blob", REG_BINARY, Blob(n)));
        ASSERT_EQ(ERROR_SUCCESS, Set(key.Get(), u"Counter", REG_DWORD, Dword(static_cast<uint32_t>(n))));
        Key made;
        ASSERT_EQ(ERROR_SUCCESS, Make(std::string(kKilled) + "\\n" + std::to_string(n), made.Out()));
        RegDeleteKeyA(key.Get(), ("n" + std::to_string(n - 1)).c_str());
        // Killed from the end of the first round on, so that every round writes something.
        if (n == static_cast<int>(counter) + 1) {
            const char written = 'w';
            ASSERT_EQ(1, write(4, &written, 1));
        }
    }
}

// Describes the killed writer's key as a process new to the store reads it, on descriptor 4.
TEST(FreshnessHelper, DescribeKilled) {
    if (!InHelper()) GTEST_SKIP() << "a step of another case, run in a process of its own";
    Key key;
    ASSERT_EQ(ERROR_SUCCESS, Open(kKilled, key.Out()));
    const std::string described = Describe(key.Get());
    ASSERT_EQ(static_cast<ssize_t>(described.size()), write(4, described.data(), described.size()));
}

std::string ReadAll(int fd) {
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    close(fd);
    return text;
}

TEST(KilledWriters, LeaveNoReaderStaleOrWrong) {
    ASSERT_EQ(ERROR_SUCCESS, DeleteRegistryTree(HKEY_LOCAL_MACHINE, kKilled));
    Key key;
    ASSERT_EQ(ERROR_SUCCESS, Make(kKilled, key.Out()));
    ASSERT_EQ(ERROR_SUCCESS, Set(key.Get(), u"Blob", REG_BINARY, Blob(0)));
    ASSERT_EQ(ERROR_SUCCESS, Set(key.Get(), u"Counter", REG_DWORD, Dword(0)));
    std::mt19937 random(20240611);
    std::string before;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Helper writer = Spawn("WriteUntilKilled", {}, true);
        ASSERT_GT(writer.pid, 0);
        char written = 0;
        ASSERT_EQ(1, read(writer.from, &written, 1));
        // The reader reads while the writer writes, then the writer dies wherever it is.
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(random() % 20000);
        while (std::chrono::steady_clock::now() < until) {
            const std::string meanwhile = Describe(key.Get());
            EXPECT_TRUE(Plausible(meanwhile)) << meanwhile;
        }
        kill(writer.pid, SIGKILL);
        Wait(writer.pid);
        close(writer.to);
        close(writer.from);

        const std::string seen = Describe(key.Get());
        const Helper fresh = Spawn("DescribeKilled", {}, true);
        ASSERT_GT(fresh.pid, 0);
        close(fresh.to);
        const std::string truth = ReadAll(fresh.from);
        EXPECT_EQ(0, Wait(fresh.pid));
        EXPECT_EQ(truth, seen);
        EXPECT_TRUE(AtRest(seen)) << seen;
        EXPECT_NE(before, seen) << "the writer wrote nothing before it was killed";
        before = seen;
    }
    EXPECT_EQ(ERROR_SUCCESS, DeleteRegistryTree(HKEY_LOCAL_MACHINE, kKilled));
}

TEST(ForkedReaders, AChildReadsWhatWasChangedSinceItsParentRead) {
    constexpr char kForked[] = "Software\\QOR Tests\\Freshness\\forked";
    for (const bool parentChanges : {false, true}) {
        SCOPED_TRACE(parentChanges ? "changed by the parent" : "changed by another process");
        ASSERT_EQ(ERROR_SUCCESS, DeleteRegistryTree(HKEY_LOCAL_MACHINE, kForked));
        ASSERT_EQ(ERROR_SUCCESS, SetAt(kForked, u"V", REG_SZ, Bytes(REG_SZ, 10, 1)));
        Key key;
        ASSERT_EQ(ERROR_SUCCESS, Open(kForked, key.Out()));
        ASSERT_EQ(Expected(REG_SZ, Bytes(REG_SZ, 10, 1)), Read(key.Get(), u"V"));
        ASSERT_EQ("(end 259)", Subkeys(key.Get()));

        int go[2], report[2];
        ASSERT_EQ(0, pipe(go));
        ASSERT_EQ(0, pipe(report));
        std::fflush(nullptr);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(go[1]);
            close(report[0]);
            char step = 0;
            if (read(go[0], &step, 1) != 1) _exit(2);
            const std::string seen = Read(key.Get(), u"V") + " | " + Subkeys(key.Get()) + " | " + ReadAt(kForked, u"V");
            if (write(report[1], seen.data(), seen.size()) != static_cast<ssize_t>(seen.size())) _exit(3);
            _exit(0);
        }
        close(go[0]);
        close(report[1]);
        const std::string made = std::string(kForked) + "\\made";
        if (parentChanges) {
            ASSERT_EQ(ERROR_SUCCESS, SetAt(kForked, u"V", REG_SZ, Bytes(REG_SZ, 12, 2)));
            ASSERT_EQ(ERROR_SUCCESS, SetAt(made, u"X", REG_DWORD, Dword(1)));
        } else {
            Helper helper = Spawn("SetForked", {{"QOR_FRESHNESS_AT", kForked}}, false);
            ASSERT_EQ(0, Wait(helper.pid));
        }
        ASSERT_EQ(1, write(go[1], "g", 1));
        close(go[1]);
        const std::string expected = Expected(REG_SZ, Bytes(REG_SZ, 12, 2));
        EXPECT_EQ(expected + " | made (end 259) | " + expected, ReadAll(report[0]));
        EXPECT_EQ(0, Wait(pid));
        // The parent too.
        EXPECT_EQ(expected, Read(key.Get(), u"V"));
        EXPECT_EQ("made (end 259)", Subkeys(key.Get()));
    }
    EXPECT_EQ(ERROR_SUCCESS, DeleteRegistryTree(HKEY_LOCAL_MACHINE, kForked));
}

// What ForkedReaders expects another process to change.
TEST(FreshnessHelper, SetForked) {
    if (!InHelper()) GTEST_SKIP() << "a step of another case, run in a process of its own";
    const std::string at = std::getenv("QOR_FRESHNESS_AT");
    ASSERT_EQ(ERROR_SUCCESS, SetAt(at, u"V", REG_SZ, Bytes(REG_SZ, 12, 2)));
    ASSERT_EQ(ERROR_SUCCESS, SetAt(at + "\\made", u"X", REG_DWORD, Dword(1)));
}

// ---- a reader that may not write the store ------------------------------------------------------

constexpr char kShared[] = "Software\\QOR Tests\\Freshness\\shared";
constexpr uid_t kUnprivileged = 65534;

// Sets the shared key's value to QOR_FRESHNESS_VALUE.
TEST(FreshnessHelper, SetShared) {
    if (!InHelper()) GTEST_SKIP() << "a step of another case, run in a process of its own";
    const std::string value = std::getenv("QOR_FRESHNESS_VALUE");
    ASSERT_EQ(ERROR_SUCCESS, SetAt(kShared, u"V", REG_BINARY, value));
}

// A writer that stays: it sets the shared key's value to each line it is given, and answers each
// with the error of the call.
TEST(FreshnessHelper, ServeShared) {
    if (!InHelper()) GTEST_SKIP() << "a step of another case, run in a process of its own";
    Key key;
    ASSERT_EQ(ERROR_SUCCESS, Make(kShared, key.Out()));
    std::string line;
    char c = 0;
    while (read(3, &c, 1) == 1) {
        if (c != '\n') {
            line += c;
            continue;
        }
        const std::string answer = std::to_string(Set(key.Get(), u"V", REG_BINARY, line)) + "\n";
        ASSERT_EQ(static_cast<ssize_t>(answer.size()), write(4, answer.data(), answer.size()));
        line.clear();
    }
}

TEST(ReadOnlyReaders, AReaderThatMayNotWriteTheStoreReadsEveryChangeWhileWritersComeAndGo) {
    if (geteuid() != 0) GTEST_SKIP() << "needs a store of another user: run as the superuser, as CI does";
    namespace fs = std::filesystem;
    char pattern[] = "/tmp/qor-freshness-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    const fs::path folder = pattern;
    ASSERT_EQ(0, chmod(folder.c_str(), 0755));
    const std::string store = (folder / "registry.db").string();
    const Helper made = Spawn("SetShared", {{"QOR_REGISTRY", store}, {"QOR_FRESHNESS_VALUE", "first"}}, false);
    ASSERT_EQ(0, Wait(made.pid));
    for (const char* suffix : {"", "-wal", "-shm"}) ASSERT_EQ(0, chmod((store + suffix).c_str(), 0644)) << suffix;

    // A writer holds the store when the reader comes, and stays a while.
    Helper staying = Spawn("ServeShared", {{"QOR_REGISTRY", store}}, true);
    ASSERT_GT(staying.pid, 0);
    const auto set = [&](const std::string& value) {
        const std::string line = value + "\n";
        if (write(staying.to, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return false;
        std::string answer;
        char c = 0;
        while (read(staying.from, &c, 1) == 1 && c != '\n') answer += c;
        return answer == "0";
    };
    ASSERT_TRUE(set("second")) << "the staying writer";
    int step[2], go[2], report[2];
    ASSERT_EQ(0, pipe(step));
    ASSERT_EQ(0, pipe(go));
    ASSERT_EQ(0, pipe(report));
    std::fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(step[0]);
        close(go[1]);
        close(report[0]);
        // The staying writer ends when its input does: the reader holds none of it.
        close(staying.to);
        close(staying.from);
        std::string seen;
        if (setgroups(0, nullptr) != 0 || setgid(kUnprivileged) != 0 || setuid(kUnprivileged) != 0 ||
            setenv("QOR_REGISTRY", store.c_str(), 1) != 0) {
            seen = "could not become the reader";
        } else {
            Key key;
            const LONG opened = Open(kShared, key.Out());
            const LONG written = RegSetValueExW(key.Get(), u"V", 0, REG_BINARY, reinterpret_cast<const BYTE*>("x"), 1);
            seen = "opened " + std::to_string(opened) + ", writing " + std::to_string(written);
            // Each value read twice: the second time from what the reader read the first.
            for (int n = 0; n < 3; ++n) {
                seen += " | " + Read(key.Get(), u"V") + " / " + Read(key.Get(), u"v");
                char c = 's';
                if (n < 2 && (write(step[1], &c, 1) != 1 || read(go[0], &c, 1) != 1)) break;
            }
        }
        if (write(report[1], seen.data(), seen.size()) != static_cast<ssize_t>(seen.size())) _exit(3);
        _exit(0);
    }
    close(step[1]);
    close(go[0]);
    close(report[1]);
    char c = 0;
    ASSERT_EQ(1, read(step[0], &c, 1));
    EXPECT_TRUE(set("third")) << "the staying writer";
    ASSERT_EQ(1, write(go[1], "g", 1));
    ASSERT_EQ(1, read(step[0], &c, 1));
    // The staying writer goes; another comes and goes.
    close(staying.to);
    close(staying.from);
    EXPECT_EQ(0, Wait(staying.pid));
    const Helper last = Spawn("SetShared", {{"QOR_REGISTRY", store}, {"QOR_FRESHNESS_VALUE", "fourth"}}, false);
    EXPECT_EQ(0, Wait(last.pid));
    ASSERT_EQ(1, write(go[1], "g", 1));
    close(go[1]);
    const std::string seen = ReadAll(report[0]);
    EXPECT_EQ(0, Wait(pid));
    close(step[0]);
    const auto twice = [](const std::string& value) {
        return " | " + Expected(REG_BINARY, value) + " / " + Expected(REG_BINARY, value);
    };
    EXPECT_EQ("opened 0, writing 5" + twice("second") + twice("third") + twice("fourth"), seen);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

}  // namespace
