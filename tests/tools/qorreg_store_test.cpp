// qorreg against registry stores it cannot read or may not write: random bytes, a truncated
// file, a folder in the file's place, a file it has no right to read, a file it may only read.
// Every command says in one line why, from the platform's own error, exits non-zero, writes
// nothing to standard output, and leaves the store as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>

#include "other_user_posix.h"
#include "qorreg_harness.h"

namespace {

namespace fs = std::filesystem;
using namespace qorregtest;

constexpr char kKey[] = "5e000000-0000-4000-8000-000000000001";
// In the text form of a registry file; the healthy store is made from it. Its key is the one that
// show and unpublish name, so on a readable store they find it.
const std::string kEntry = std::string("[HKEY_LOCAL_MACHINE\\Software\\QOR\\System Manager Service Registry 1.0\\") + kKey + "]\r\n" +
                           "\"ServiceObjectID\"=\"07a17521-a626-11d0-b11f-0020af27a837\"\r\n"
                           "\"ServiceObjectTypeID\"=\"" + kSystemType + "\"\r\n"
                           "\"ModuleTypeID\"=\"07a17523-a626-11d0-b11f-0020af27a837\"\r\n"
                           "\"ModuleLocation\"=\"" + QOR_SAMPLE_FILE + "\"\r\n"
                           "\"CharSetEncodingID\"=\"1000\"\r\n";
// Differs from kEntry in key and service identifier, so importing it into the healthy store would
// add an entry: a refused write shows as unchanged bytes.
const std::string kNewEntry = std::string("[HKEY_LOCAL_MACHINE\\Software\\QOR\\System Manager Service Registry 1.0\\") +
                              "5e000000-0000-4000-8000-000000000002]\r\n"
                              "\"ServiceObjectID\"=\"5e000000-0000-4000-8000-0000000000f2\"\r\n"
                              "\"ServiceObjectTypeID\"=\"" + kSystemType + "\"\r\n"
                              "\"ModuleTypeID\"=\"07a17523-a626-11d0-b11f-0020af27a837\"\r\n"
                              "\"ModuleLocation\"=\"other.so\"\r\n"
                              "\"CharSetEncodingID\"=\"1000\"\r\n";

// A file that is missing or cannot be opened gives an empty text, not a failure.
std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// qorreg against the store at path: as the superuser, for a case that must lack the right to
// read, as an ordinary user.
ProgramRun QorregOn(const fs::path& store, std::vector<std::string> args, bool asOtherUser = false) {
    const char* before = std::getenv("QOR_REGISTRY");
    // Copied before setenv, which may invalidate the pointer getenv returned.
    const std::string kept = before != nullptr ? before : "";
    setenv("QOR_REGISTRY", store.c_str(), 1);
    ProgramRun run;
    // Mode bits do not stop the superuser from reading, so setpriv first gives up user, group and
    // supplementary groups. Run by an ordinary user, the test is already without the right and
    // needs no switch.
    if (asOtherUser && geteuid() == 0) {
        // Placed in front, so setpriv sees its options, then the program, then qorreg's own
        // arguments.
        args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", qortest::ProgramForOtherUsers(BuiltFile(QOR_REG_FILE)).string()});
        run = qortest::RunProgram("/usr/bin/setpriv", args, qortest::StdoutTo::Pipe, qortest::StderrTo::Capture);
    } else {
        run = Qorreg(args);
    }
    // A variable that was unset is unset again, not left as an empty text.
    if (before != nullptr) setenv("QOR_REGISTRY", kept.c_str(), 1);
    else unsetenv("QOR_REGISTRY");
    return run;
}

// One way for a store to be bad, with the reason qorreg must give; the fields after it choose
// which message is expected and which user runs the command.
struct StoreKind {
    const char* name;
    // Makes the store at path from a healthy one (given) or from nothing.
    void (*make)(const fs::path& healthy, const fs::path& path);
    const char* problem;   // why, as qorreg says it
    bool readable;         // reading works; only writes are refused
    bool asOtherUser;
};

void RandomBytes(const fs::path&, const fs::path& path) {
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(20240601);
    std::string bytes(8192, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    std::ofstream(path, std::ios::binary) << bytes;
}
void Truncated(const fs::path& healthy, const fs::path& path) {
    fs::copy_file(healthy, path);
    // Keeps the first half: the start of the file still looks right while later parts are missing.
    fs::resize_file(path, fs::file_size(path) / 2);
}
void Folder(const fs::path&, const fs::path& path) { fs::create_directory(path); }
void Unreadable(const fs::path& healthy, const fs::path& path) {
    fs::copy_file(healthy, path);
    chmod(path.c_str(), 0);
}
void ReadOnly(const fs::path& healthy, const fs::path& path) {
    fs::copy_file(healthy, path);
    chmod(path.c_str(), 0444);
}

const StoreKind kKinds[] = {
    {"random bytes", RandomBytes, "the registry store is damaged (the platform answers ERROR_BADDB (1009))", false, false},
    {"a truncated file", Truncated, "the registry store is damaged (the platform answers ERROR_BADDB (1009))", false, false},
    {"a folder in its place", Folder, "the registry store cannot be read or written (the platform answers ERROR_REGISTRY_IO_FAILED (1016))",
     false, false},
    {"a file it has no right to read", Unreadable, "no permission to read the registry (the platform answers ERROR_ACCESS_DENIED (5))",
     false, true},
    {"a file it may only read", ReadOnly, "no permission to write the registry (the platform answers ERROR_ACCESS_DENIED (5))", true,
     false},
};

struct Command {
    std::vector<std::string> args;  // {file}: a registry file of one new entry, {out}: a file to export to
    std::string readFailure;        // the message's start when the store cannot be read
    std::string writeFailure;       // ... when it may only be read; empty: the command only reads
};

// Here the name holds words for messages and hides one of the same name from outside this
// namespace. It has to stand before kCommands, whose texts are built from it in order of
// definition.
const std::string kManager = "the System Manager's registry";
const Command kCommands[] = {
    {{"list"}, "cannot read " + kManager + ": ", ""},
    {{"list", "--json"}, "cannot read " + kManager + ": ", ""},
    {{"show", kKey}, "cannot read " + kManager + ": ", ""},
    {{"check"}, "cannot check " + kManager + ": ", ""},
    {{"export", "{out}"}, "cannot read " + kManager + ": ", ""},
    {{"list", "--system", "07a17521-a626-11d0-b11f-0020af27a837"}, "cannot read " + kManager + ": ", ""},
    {{"publish", "--type", "docspace", "--location", "m.so"}, "cannot publish: " + kManager + " cannot be read: ",
     "cannot publish: " + kManager + " cannot be written: "},
    {{"unpublish", kKey}, "cannot unpublish: " + kManager + " cannot be read: ", "cannot unpublish: " + kManager + " cannot be written: "},
    {{"import", "{file}"}, "cannot import {file}: " + kManager + " cannot be read: ", "cannot import {file}: " + kManager + " cannot be written: "},
    {{"install-example"}, "cannot read " + kManager + ": ", kManager + " cannot be written: "},
    {{"uninstall-example"}, "cannot read " + kManager + ": ", kManager + " cannot be written: "},
};

// Searches from the start after each replacement, so the new text must not contain the old one, or
// the loop would not end.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
    return text;
}

// Makes one healthy store with qorreg itself; the test makes a store of its own for each case, so
// no case sees another's damage.
class DamagedStores : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("qorreg-store-test-" + std::to_string(getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        // Others may go into the folder: a case run as another user meets the file's own mode.
        chmod(folder_.c_str(), 0755);
        std::ofstream(folder_ / "new.reg", std::ios::binary) << "Windows Registry Editor Version 5.00\r\n\r\n" + kNewEntry;
        std::ofstream(folder_ / "healthy.reg", std::ios::binary) << "Windows Registry Editor Version 5.00\r\n\r\n" + kEntry;
        // Readable whatever the umask, since import may run as the other user.
        chmod((folder_ / "new.reg").c_str(), 0644);
        const ProgramRun made = QorregOn(folder_ / "healthy.db", {"import", (folder_ / "healthy.reg").string()});
        ASSERT_EQ(0, made.status) << made.errors;
        // The cases copy the database file alone; entries still in the write-ahead log would be
        // missing from the copies. Having no log file passes as well, as Contents gives an empty
        // text for it.
        ASSERT_EQ("", Contents(folder_ / "healthy.db-wal")) << "the store is whole in its file";
    }
    void TearDown() override {
        std::error_code ignored;
        // Puts the owner's rights back, so that the folder can be emptied; errors are passed over
        // in this clean-up.
        fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(folder_, ignored);
    }
    fs::path folder_;
};

TEST_F(DamagedStores, EveryCommandSaysWhyInOneLineAndLeavesTheStoreAsItWas) {
    int store = 0;
    for (const StoreKind& kind : kKinds) {
        for (const Command& command : kCommands) {
            // A new number for each pair of store and command: 5 kinds times 11 commands make
            // store1.db to store55.db.
            const fs::path path = folder_ / ("store" + std::to_string(++store) + ".db");
            const fs::path out = folder_ / ("export" + std::to_string(store) + ".reg");
            kind.make(folder_ / "healthy.db", path);
            // A folder has no bytes to compare, so a fixed word stands for it and its emptiness is
            // checked at the end.
            const std::string before = fs::is_directory(path) ? "(folder)" : Contents(path);
            std::vector<std::string> args;
            for (const std::string& arg : command.args) {
                args.push_back(Replaced(Replaced(arg, "{file}", (folder_ / "new.reg").string()), "{out}", out.string()));
            }
            std::string shown;
            for (const std::string& arg : command.args) shown += " " + arg;
            SCOPED_TRACE(std::string(kind.name) + ": qorreg" + shown);

            const ProgramRun run = QorregOn(path, args, kind.asOtherUser);
            ASSERT_TRUE(run.started);
            // The one combination that must succeed: a command that just reads, on a store that
            // can be read.
            if (kind.readable && command.writeFailure.empty()) {
                EXPECT_EQ(0, run.status) << run.errors;
            } else {
                const std::string start = kind.readable ? command.writeFailure : command.readFailure;
                const std::string tail = start.rfind("cannot import", 0) == 0 ? "; nothing was imported" : "";
                EXPECT_EQ(1, run.status);
                // For list on random bytes this gives "qorreg: cannot read the System Manager's
                // registry: the registry store is damaged (the platform answers ERROR_BADDB
                // (1009))" and a line end. Comparing the whole text also proves that nothing else
                // was said.
                EXPECT_EQ("qorreg: " + Replaced(start, "{file}", (folder_ / "new.reg").string()) + kind.problem + tail + "\n", run.errors);
                EXPECT_EQ("", run.output);
                EXPECT_FALSE(fs::exists(out)) << "no export file";
            }
            EXPECT_EQ(before, fs::is_directory(path) ? "(folder)" : Contents(path)) << "the store changed";
            if (fs::is_directory(path)) {
                EXPECT_TRUE(fs::is_empty(path));
            }
        }
    }
}

}  // namespace
