// qorreg check, the real program, against a table of installations: each broken one named line
// by line with what is wrong, a healthy one passed.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "qorreg_harness.h"

namespace {

using namespace qorregtest;

// Identifier of a service, while kKey1 to kKey3 are the names of subkeys. The expected lines give
// the key after "entry" and the service's identifier after "system" or "document space".
constexpr char kDocSpace[] = "d0c5ace0-0000-4000-8000-000000000001";
constexpr char kKey1[] = "5e000000-0000-4000-8000-000000000001";
constexpr char kKey2[] = "5e000000-0000-4000-8000-000000000002";
constexpr char kKey3[] = "5e000000-0000-4000-8000-000000000003";

// Puts the entry into the System Manager's registry without running qorreg, and leaves the
// system's own registry empty. Rows that check with --system need such an entry to reach the
// system by its identifier.
void ExampleSystem() { PutEntry(kManager, kKey1, EntryValues(kExampleSystem, kSystemType, QOR_SAMPLE_FILE)); }

// The assertion returns from this function alone: a failed installation is recorded, but the row
// that called it goes on and check still runs.
void Install(const std::vector<std::string>& args) {
    const ProgramRun run = Qorreg(args);
    ASSERT_EQ(0, run.status) << run.errors;
}

struct Installation {
    const char* name;
    // Called by the test body, long after the table was built, so a lambda must hold copies of
    // what it uses from Installations().
    std::function<void()> install;
    std::vector<std::string> args;  // after "check"
    int status;
    // Compared whole and in this order, so a line too many or two lines exchanged fail the row.
    // The last one is check's summary.
    std::vector<std::string> lines;  // standard error, without the "qorreg: " of each line
};

// check's last line: how many subkeys of which registry, and how many problems.
std::string Summary(int subkeys, const std::string& registry, int problems) {
    // One takes the singular in both places and zero problems become words: (1, 1) gives "1 subkey
    // of ...: 1 problem", (3, 2) gives "3 subkeys of ...: 2 problems" and (4, 0) ends in "no
    // problems". An empty registry has a sentence of its own, in the row with nothing installed,
    // and does not use this form.
    return "check: " + std::to_string(subkeys) + (subkeys == 1 ? " subkey of " : " subkeys of ") + registry + ": " +
           (problems == 0 ? "no problems" : std::to_string(problems) + (problems == 1 ? " problem" : " problems"));
}
std::string ManagerSummary(int subkeys, int problems) { return Summary(subkeys, "the System Manager's registry", problems); }
// Counts the subkeys of the system's own registry and leaves out the system's entry in the System
// Manager's.
std::string SystemSummary(int subkeys, int problems) {
    return Summary(subkeys, std::string("the registry of system ") + kExampleSystem, problems);
}

// An entry of the example system whose module does not load, and check's line for it.
Installation NotLoading(const char* name, const std::string& module, const std::string& reason, std::function<void()> prepare = {}) {
    return {name,
            [module, prepare] {
                // An empty std::function throws when it is called, hence the test. It runs before
                // the entry is put, so the file that the entry names exists by then.
                if (prepare) prepare();
                PutEntry(kManager, kKey1, EntryValues(kExampleSystem, kSystemType, module));
            },
            {},
            1,
            {std::string("entry ") + kKey1 + ": module " + module + " does not load: " + reason, ManagerSummary(1, 1)}};
}

std::vector<Installation> Installations() {
    // The rows hand this to EntryValues as the entry's profile, and the failing fixture's refusal
    // carries the same digits, 0x80040227. The lambdas capture it by value because they run after
    // this function has returned.
    const Text failWith = Ascii("80040227");
    std::vector<Installation> rows = {
        {"the example installed", [] { Install({"install-example"}); }, {}, 0, {ManagerSummary(1, 0)}},
        {"the example's own registry", [] { Install({"install-example"}); }, {"--system", kExampleSystem}, 0,
         {SystemSummary(4, 0)}},
        {"nothing installed", [] {}, {}, 0, {"check: nothing is installed in the System Manager's registry, so nothing is wrong with it"}},
        {"a partly written entry",
         [] { PutEntry(kManager, kKey1, {{"ServiceObjectID", Ascii(kExampleSystem)}, {"ServiceObjectTypeID", Ascii(kSystemType)}}); },
         {}, 1,
         {std::string("entry ") + kKey1 +
              ": ModuleTypeID, ModuleLocation and CharSetEncodingID are missing (a partly written entry, as a publisher stopped midway leaves)",
          ManagerSummary(1, 1)}},
        // The loader's own reason: a missing file, a file that is no library and a library that
        // the module needs and the loader does not find are each told as what they are.
        NotLoading("a module the loader does not find", "qor-no-such-module", MissingFileReason("qor-no-such-module")),
        NotLoading("a file that is no library", BuiltFile(kNotALibrary), NotALibraryReason(BuiltFile(kNotALibrary)), WriteNotALibrary),
        NotLoading("a module whose library the loader does not find", QOR_DEPENDENT_FILE, MissingDependencyReason()),
        {"a module without the entry point",
         [] { PutEntry(kManager, kKey1, EntryValues(kExampleSystem, kSystemType, QOR_FIXTURE_NOEXPORT_FILE)); }, {}, 1,
         {std::string("entry ") + kKey1 + ": module " + QOR_FIXTURE_NOEXPORT_FILE + " has no QOR_GetServiceObject export",
          ManagerSummary(1, 1)}},
        {"a system that refuses to connect",
         [failWith] { PutEntry(kManager, kKey1, EntryValues(kExampleSystem, kSystemType, QOR_FIXTURE_FAILING_FILE, &failWith)); }, {}, 1,
         {std::string("entry ") + kKey1 + ": system " + kExampleSystem + " refuses to connect: 0x80040227 (QORRC_BAD_RESOURCE_URL)",
          ManagerSummary(1, 1)}},
        {"one system twice",
         [] {
             ExampleSystem();
             // The same service under a second key. Both subkeys are counted, but the pair is one
             // problem on one line: two subkeys, one problem.
             PutEntry(kManager, kKey2, EntryValues(kExampleSystem, kSystemType, QOR_SAMPLE_FILE));
         },
         {}, 1,
         {std::string("entries ") + kKey1 + " and " + kKey2 + ": all are the system " + kExampleSystem +
              "; the system takes one of them and passes over the rest",
          ManagerSummary(2, 1)}},
        {"subkeys whose names are not a key's text",
         [] {
             ExampleSystem();
             // Put first but expected second: the lines follow the names, and '0' sorts before
             // '{'. The sound entry under kKey1 counts as a subkey without a line, which makes
             // three subkeys and two problems.
             PutEntry(kManager, std::string("{") + kKey2 + "}", EntryValues("5e000000-0000-4000-8000-0000000000f2", kSystemType, QOR_SAMPLE_FILE));
             // The null GUID has the form of a GUID's text, yet it is expected to be turned down
             // as a key like the name in braces.
             qortest::PutKey(kManager + "\\00000000-0000-0000-0000-000000000000");
         },
         {}, 1,
         {"subkey \"00000000-0000-0000-0000-000000000000\": its name is not the GUID text of a key, so it is no entry and the system passes over it",
          std::string("subkey \"{") + kKey2 + "}\": its name is not the GUID text of a key, so it is no entry and the system passes over it",
          ManagerSummary(3, 2)}},
        {"values not as the system writes them",
         [] {
             // Two bad values in one entry make two lines and count as two problems, so the
             // summary counts problems and not entries.
             auto values = EntryValues("07a17521", kSystemType, QOR_SAMPLE_FILE);
             // The index relies on the order in which EntryValues gives its pairs. A change of
             // that order would spoil another value, and the expected line would no longer fit.
             values[4].second = Ascii("1252");  // CharSetEncodingID
             PutEntry(kManager, kKey1, values);
         },
         {}, 1,
         {std::string("entry ") + kKey1 + ": ServiceObjectID \"07a17521\" is not a GUID's text",
          std::string("entry ") + kKey1 + ": CharSetEncodingID is \"1252\"; the system takes only entries of 1000",
          ManagerSummary(1, 2)}},
        {"a profile longer than the system reads back",
         [] {
             // 300 units against the limit of 248. The value is in the registry all the same; the
             // expected line says that it reads as missing.
             const Text profile(300, 'p');
             PutEntry(kManager, kKey1, EntryValues(kExampleSystem, kSystemType, QOR_SAMPLE_FILE, &profile));
         },
         {}, 1,
         {std::string("entry ") + kKey1 + ": Profile is 300 UTF-16 units long; the system reads back at most 248, so it reads as missing",
          ManagerSummary(1, 1)}},
        {"a value that is not text",
         [] {
             ExampleSystem();
             const DWORD number = 7;
             // Comes after ExampleSystem(), which writes ModuleLocation as text; in the other
             // order the text would replace this number again. REG_DWORD is the type 4 that the
             // expected line names.
             qortest::PutRawValue(kManager + "\\" + kKey1, Ascii("ModuleLocation"), REG_DWORD, &number, sizeof number);
         },
         {}, 1,
         {std::string("entry ") + kKey1 + ": ModuleLocation is not text (registry type 4)", ManagerSummary(1, 1)}},
        {"a document space that refuses to connect",
         [failWith] {
             ExampleSystem();
             PutEntry(kObject, kKey2, EntryValues(kDocSpace, kDocSpaceType, QOR_FIXTURE_FAILING_FILE, &failWith));
             // A document space with nothing wrong beside the one that refuses: it adds to the
             // subkeys but not to the problems, hence two and one.
             PutEntry(kObject, kKey3, EntryValues("d0c5ace0-0000-4000-8000-000000000002", kDocSpaceType, QOR_SERVICES_FILE));
         },
         {"--system", kExampleSystem}, 1,
         {std::string("entry ") + kKey2 + ": document space " + kDocSpace +
              " refuses to connect: 0x80040227 (QORRC_BAD_RESOURCE_URL): The resource URL is not syntactically valid.",
          SystemSummary(2, 1)}},
        // The System Object answers a scope factory it cannot connect with E_NOINTERFACE.
        {"a default scope factory that refuses to connect",
         [failWith] {
             ExampleSystem();
             // The expected line calls this service the default scope factory and does not repeat
             // its identifier.
             PutEntry(kObject, kKey2, EntryValues("827e66d0-5239-11d1-8587-00a024506a3e", kScopeFactoryType, QOR_FIXTURE_FAILING_FILE, &failWith));
         },
         {"--system", kExampleSystem}, 1,
         {std::string("entry ") + kKey2 + ": the default scope factory refuses to connect: 0x80004002 (E_NOINTERFACE): (E_NOINTERFACE) The requested interface is not "
                                     "supported by this object.",
          SystemSummary(1, 1)}},
        {"a system whose own services cannot be reached",
         [failWith] {
             // Here the system itself refuses, so the document space below cannot be judged
             // although its module is not the failing one. The problem is told of the system, not
             // of an entry, and counts once.
             PutEntry(kManager, kKey1, EntryValues(kExampleSystem, kSystemType, QOR_FIXTURE_FAILING_FILE, &failWith));
             PutEntry(kObject, kKey2, EntryValues(kDocSpace, kDocSpaceType, QOR_SERVICES_FILE));
         },
         {"--system", kExampleSystem}, 1,
         {std::string("system ") + kExampleSystem + ": it refuses to connect: 0x80040227 (QORRC_BAD_RESOURCE_URL); its services cannot be connected",
          SystemSummary(1, 1)}},
    };
    // Empty in the Windows build, where the row is left out instead of being expected to pass.
    if (const auto unresolved = UnresolvedModule()) {
        rows.push_back(NotLoading("a module that needs a symbol no library defines", unresolved->module, unresolved->reason));
    }
    return rows;
}

void PrintTo(const Installation& row, std::ostream* os) { *os << row.name; }

// Starts each row from two empty registries; what the row needs is put there by its own install
// function.
class Check : public ::testing::TestWithParam<Installation> {
protected:
    void SetUp() override { ClearRegistries(); }
    void TearDown() override { ClearRegistries(); }
};

// Runs the row's install, then check, and compares the status, each line of standard error and the
// registries.
TEST_P(Check, NamesEachProblemOnALineOfItsOwn) {
    const Installation& row = GetParam();
    row.install();
    // Taken after the installation, so that just what check itself writes would count as a change.
    const Snapshot before = TakeSnapshot();
    std::vector<std::string> args{"check"};
    // A row without arguments checks the System Manager's registry; --system with an identifier
    // turns check to that system's own.
    args.insert(args.end(), row.args.begin(), row.args.end());

    const ProgramRun run = Qorreg(args);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(row.status, run.status);
    std::vector<std::string> expected;
    // The rows leave out the program's name, which stands before each line that check prints.
    for (const std::string& line : row.lines) expected.push_back("qorreg: " + line);
    EXPECT_EQ(expected, Lines(run.errors));
    EXPECT_EQ(before, TakeSnapshot()) << "check changes nothing";
}

INSTANTIATE_TEST_SUITE_P(Installations, Check, ::testing::ValuesIn(Installations()),
                         [](const ::testing::TestParamInfo<Installation>& row) {
                             std::string name;
                             for (const char c : std::string(row.param.name)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

}  // namespace

// ---- many systems, each in a module of its own --------------------------------------------------

namespace {

// Copies of the example system's module under names of their own: each a library of its own to
// the loader, so each connected system binds a module of its own.
class ManySystems : public ::testing::Test {
protected:
    void SetUp() override {
        ClearRegistries();
        // A stopped run can leave its copies behind, and copy_file throws when its target exists
        // already.
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        for (int i = 0; i < kSystems; ++i) {
            // The number goes in front, so the name still ends as the module's own does, with the
            // same extension.
            const std::filesystem::path copy = folder_ / ("system" + std::to_string(i) + "-" + QOR_SAMPLE_FILE);
            std::filesystem::copy_file(qortest::ProgramFolder() / QOR_SAMPLE_FILE, copy);
            // UTF-8 on every platform, where string() on Windows would convert to the code page.
            // The characters are char8_t, so the location has to be copied into a std::string one
            // by one.
            const std::u8string location = copy.u8string();
            PutEntry(kManager, Key(i, 0), EntryValues(Id(i), kSystemType, std::string(location.begin(), location.end())));
        }
    }
    void TearDown() override {
        ClearRegistries();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    // Both numbers are written as two hexadecimal digits: Key(20, 0xd0) is
    // 5e000014-0000-4000-8000-0000000000d0. A number above 255 would take three digits, and the
    // text would no longer be a GUID's.
    static std::string Key(int system, int last) {
        // The text has 36 characters and a terminating null, which fit in 48.
        char text[48];
        std::snprintf(text, sizeof text, "5e0000%02x-0000-4000-8000-0000000000%02x", system, last);
        return text;
    }
    // The systems made in SetUp end at Id(24), which begins with 6f000018, so the identifiers that
    // begin with 6f0000c0 and 6f0000d0 are free for the other test.
    static std::string Id(int system) {
        char text[48];
        std::snprintf(text, sizeof text, "6f0000%02x-0000-4000-8000-000000000000", system);
        return text;
    }

    // The expected summaries spell out 25 and 27, so they must change along with this number.
    static constexpr int kSystems = 25;
    std::filesystem::path folder_ = qortest::ProgramFolder() / "qorreg-many-systems";
};

// The summary has to be the whole of standard error, so a complaint about even one of the systems
// fails the test.
TEST_F(ManySystems, MoreThanAModuleTableHoldsAreJudgedWithoutAProblem) {
    const ProgramRun run = Qorreg({"check"});
    EXPECT_EQ(0, run.status);
    EXPECT_EQ("qorreg: " + ManagerSummary(25, 0) + "\n", run.errors);
}

TEST_F(ManySystems, OneThatCrashesAndOneThatHangsAreNamedBesideThem) {
    const std::string crashing = BuiltFile(QOR_CRASHING_FILE), hanging = BuiltFile(QOR_HANGING_FILE);
    // In the order of the names this key comes right after Key(7, 0) and the next one right after
    // Key(20, 0). Healthy systems thus stand before, between and behind the two bad ones, and
    // check must get past both to count them.
    PutEntry(kManager, Key(7, 0xc0), EntryValues("6f0000c0-0000-4000-8000-000000000000", kSystemType, crashing));
    PutEntry(kManager, Key(20, 0xd0), EntryValues("6f0000d0-0000-4000-8000-000000000000", kSystemType, hanging));
    const ProgramRun run = Qorreg({"check"});
    EXPECT_EQ(1, run.status);
    const std::vector<std::string> lines = Lines(run.errors);
    // The lines are read by index from here on, so a wrong number of them ends the test.
    ASSERT_EQ(3u, lines.size()) << run.errors;
    // Compared up to the opening bracket; the text inside it, on how the process ended, is left
    // open.
    EXPECT_EQ(0u, lines[0].rfind("qorreg: entry " + Key(7, 0xc0) +
                                     ": system 6f0000c0-0000-4000-8000-000000000000 ends the process that connects it (",
                                 0))
        << lines[0];
    EXPECT_EQ("qorreg: entry " + Key(20, 0xd0) +
                  ": system 6f0000d0-0000-4000-8000-000000000000 does not answer within 30 s (the process was stopped)",
              lines[1]);
    // The 25 copies and the two entries put here make 27 subkeys, and the two entries are the two
    // problems.
    EXPECT_EQ("qorreg: " + ManagerSummary(27, 2), lines[2]);
}

}  // namespace
