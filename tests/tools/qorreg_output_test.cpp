// What qorreg gives on its two streams, the real program: each command's standard output holds
// its own output and nothing else, whatever the trace choice of the environment; --trace puts the
// libraries' trace lines on standard error; publish's key serves unpublish as it stands; a module
// that does not load is published with a warning that says why; an identifier given for a key is
// named as such; list and show give one JSON form; counts are worded as counts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "qor/text.h"
#include "qorreg_harness.h"
#include "trace_variable.h"

namespace {

using namespace qorregtest;

constexpr char kKey1[] = "5e000000-0000-4000-8000-000000000001";
constexpr char kKey2[] = "5e000000-0000-4000-8000-000000000002";

// The text by which these tests tell a trace line from qorreg's own lines.
bool HasTraceLine(const std::string& text) { return text.find("Debug: Call to ") != std::string::npos; }

// A registry whose key does not exist counts as one without subkeys, so a test may ask right after
// ClearRegistries.
std::set<std::string> Subkeys(const std::string& registry) {
    if (!qortest::KeyExists(registry)) return {};
    const std::vector<std::string> names = qortest::SubkeyNames(registry);
    return {names.begin(), names.end()};
}

// The one subkey of the registry that was not there before.
std::string NewKey(const std::string& registry, const std::set<std::string>& before) {
    // Stays empty when nothing was added, which then fails the caller's comparison with the
    // output. The set given as before must be taken ahead of the command; with an empty set, the
    // registry's single entry is the new one.
    std::string found;
    for (const std::string& name : Subkeys(registry)) {
        if (before.count(name) != 0) continue;
        EXPECT_TRUE(found.empty()) << "more than one new entry";
        found = name;
    }
    return found;
}

// A file or folder of the build's output folder for one test, gone before and after.
class Scratch {
public:
    // Removes what an interrupted run may have left, so that a test does not read old content as
    // its own.
    explicit Scratch(const char* name) : path_(qortest::ProgramFolder() / name) { Remove(); }
    ~Scratch() { Remove(); }
    // A copy would remove the path when it goes, while the first object still uses it.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const std::filesystem::path& Path() const { return path_; }
    // u8string gives char8_t units; they are copied byte for byte into the plain string that the
    // program's arguments take.
    std::string Utf8() const {
        const std::u8string text = path_.u8string();
        return std::string(text.begin(), text.end());
    }
    // Binary, so that line ends compare as they were written. A file that cannot be opened reads
    // as an empty string.
    std::string Read() const {
        std::ifstream in(path_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    // remove_all takes a file as well as a folder with its content, and a path that is not there
    // is no error. Other errors are dropped, since this also runs in the destructor, which must
    // not throw.
    void Remove() const {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::filesystem::path path_;
};

// ---- standard output holds each command's own output ---------------------------------------------

// The registries every row starts from: the example installed, whose system entry is the System
// Manager's only one.
struct Installed {
    // The key qorreg chose for the example's system; it is read back from the registry, not fixed
    // in the test.
    std::string systemKey;
    std::set<std::string> manager, object;  // the subkeys, before the row's command
};

// The two functions run on either side of the command: args before it, where it may write files or
// clear the registries, expected after it, where it may look up the new key or run qorreg again.
// Both get the same Scratch, so a file that args made is still there for expected.
struct OutputRow {
    const char* name;
    // The command's arguments; it may prepare what it needs first.
    std::function<std::vector<std::string>(const Installed&, const Scratch&)> args;
    // What its standard output holds, once it ran.
    std::function<std::string(const Installed&, const Scratch&)> expected;
};

// The example has no profile, so the last line ends after the two spaces that follow the word.
// Here it is blank, while show says (missing) and the JSON form null.
std::string ListedSystem(const std::string& key) {
    return key + "\n  id       " + kExampleSystem + "\n  type     system\n  location " + QOR_SAMPLE_FILE + "\n  profile  \n";
}

// Without a line end, since the two uses differ: show adds one, and list puts the object on an
// indented line between brackets.
std::string SystemJson(const std::string& key) {
    return "{\"key\": \"" + key + "\", \"id\": \"" + kExampleSystem + "\", \"type\": \"system\", \"profile\": null, \"moduleType\": \"" +
           kLibraryType + "\", \"location\": \"" + QOR_SAMPLE_FILE + "\", \"encoding\": 1000}";
}

// Gives a braced list a type. A lambda without a written return type cannot deduce one from a bare
// list.
std::vector<std::string> Args(std::vector<std::string> args) { return args; }

// The functions are called inside the tests, not when the table is built, so they see the
// registries as SetUp left them. The names become test names and must stay distinct once other
// characters than letters and digits are replaced by underscores.
const OutputRow kOutputRows[] = {
    {"list", [](const Installed&, const Scratch&) { return Args({"list"}); },
     [](const Installed& at, const Scratch&) { return ListedSystem(at.systemKey); }},
    {"list as JSON", [](const Installed&, const Scratch&) { return Args({"list", "--json"}); },
     [](const Installed& at, const Scratch&) { return "[\n  " + SystemJson(at.systemKey) + "\n]\n"; }},
    {"show", [](const Installed& at, const Scratch&) { return Args({"show", at.systemKey}); },
     [](const Installed& at, const Scratch&) {
         // The type's GUID is followed by its name in brackets, and the value the entry lacks is
         // still listed.
         return at.systemKey + "\n  ServiceObjectID     " + kExampleSystem + "\n  ServiceObjectTypeID " + kSystemType +
                " (system)\n  Profile             (missing)\n  ModuleTypeID        " + kLibraryType + "\n  ModuleLocation      " +
                QOR_SAMPLE_FILE + "\n  CharSetEncodingID   1000\n";
     }},
    {"show as JSON", [](const Installed& at, const Scratch&) { return Args({"show", "--json", at.systemKey}); },
     [](const Installed& at, const Scratch&) { return SystemJson(at.systemKey) + "\n"; }},
    // To standard output, the very bytes export writes into a file.
    {"export", [](const Installed&, const Scratch&) { return Args({"export"}); },
     [](const Installed&, const Scratch& scratch) {
         // A second export, this time into the file, after the one to standard output. Export
         // leaves the registries as they are, so the two can be compared byte for byte.
         EXPECT_EQ(0, Qorreg({"export", scratch.Utf8()}).status);
         return scratch.Read();
     }},
    {"publish", [](const Installed&, const Scratch&) { return Args({"publish", "--type", "docspace", "--location", QOR_SERVICES_FILE}); },
     [](const Installed& at, const Scratch&) { return NewKey(kManager, at.manager) + "\n"; }},
    {"publish into a system's registry",
     [](const Installed&, const Scratch&) {
         // The entry goes to the registry under kObject and not to the System Manager's, so the
         // expected key is sought there, against the subkeys in at.object.
         return Args({"publish", "--system", kExampleSystem, "--type", "docspace", "--location", QOR_SERVICES_FILE});
     },
     [](const Installed& at, const Scratch&) { return NewKey(kObject, at.object) + "\n"; }},
    {"unpublish", [](const Installed& at, const Scratch&) { return Args({"unpublish", at.systemKey}); },
     [](const Installed&, const Scratch&) { return std::string(); }},
    {"unpublish from a system's registry",
     [](const Installed& at, const Scratch&) { return Args({"unpublish", "--system", kExampleSystem, *at.object.begin()}); },
     [](const Installed&, const Scratch&) { return std::string(); }},
    {"check", [](const Installed&, const Scratch&) { return Args({"check"}); }, [](const Installed&, const Scratch&) { return std::string(); }},
    {"check of a system's registry", [](const Installed&, const Scratch&) { return Args({"check", "--system", kExampleSystem}); },
     [](const Installed&, const Scratch&) { return std::string(); }},
    {"import",
     [](const Installed&, const Scratch& scratch) {
         // Written when the arguments are made, so the file is complete before the command runs.
         // The count of imported entries goes to standard error, and standard output stays empty.
         std::ofstream(scratch.Path(), std::ios::binary) << SystemsFile(2);
         return Args({"import", scratch.Utf8()});
     },
     [](const Installed&, const Scratch&) { return std::string(); }},
    // A folder of no drop-in files: sync then writes nothing, so no record of its own outlives the row.
    {"sync",
     [](const Installed&, const Scratch& scratch) {
         // Scratch names a path and creates nothing, so the folder has to be made here.
         std::filesystem::create_directories(scratch.Path());
         return Args({"sync", scratch.Utf8()});
     },
     [](const Installed&, const Scratch&) { return std::string(); }},
    {"uninstall-example", [](const Installed&, const Scratch&) { return Args({"uninstall-example"}); },
     [](const Installed&, const Scratch&) { return std::string(); }},
    {"install-example",
     [](const Installed&, const Scratch&) {
         // SetUp has installed the example already; clearing first lets the command install it
         // into empty registries.
         ClearRegistries();
         return Args({"install-example"});
     },
     [](const Installed&, const Scratch&) { return std::string(); }},
    // Its output, exactly, is where's own test's; here, that the trace choice does not change it.
    {"where", [](const Installed&, const Scratch&) { return Args({"where"}); },
     [](const Installed&, const Scratch&) {
         // Fixes the choice for this comparison run, so that its output is the same whatever the
         // test's own environment holds.
         const qortest::TraceVariable choice("off");
         const ProgramRun alone = Qorreg({"where"});
         // Guards the comparison: two runs that both printed nothing would otherwise be equal and
         // pass.
         EXPECT_EQ(2u, Lines(alone.output).size()) << alone.output;
         return alone.output;
     }},
    {"help", [](const Installed&, const Scratch&) { return Args({"help", "publish"}); },
     [](const Installed&, const Scratch&) { return Qorreg({"publish", "--help"}).output; }},
    {"version", [](const Installed&, const Scratch&) { return Args({"--version"}); },
     [](const Installed&, const Scratch&) { return std::string("qorreg " QOR_VERSION_TEXT "\n"); }},
};

// GoogleTest finds this function by the type of its argument and prints the row's name in place of
// the bytes of the object.
void PrintTo(const OutputRow& row, std::ostream* os) { *os << row.name; }

// Starts each row from the example alone, so a row may remove or add entries without touching the
// next one.
class StandardOutput : public ::testing::TestWithParam<OutputRow> {
protected:
    void SetUp() override {
        ClearRegistries();
        const ProgramRun install = Qorreg({"install-example"});
        // A fatal failure in SetUp keeps the test body from running, so no row works on a
        // half-made installation.
        ASSERT_EQ(0, install.status) << install.errors;
        const std::vector<std::string> systems = qortest::SubkeyNames(kManager);
        // Has to hold before systems[0] is read.
        ASSERT_EQ(1u, systems.size());
        // Filled in the order of the members: the system's key, then the subkeys of the two
        // registries, taken before the row's command changes them.
        installed_ = {systems[0], Subkeys(kManager), Subkeys(kObject)};
    }
    void TearDown() override { ClearRegistries(); }
    Installed installed_;
};

TEST_P(StandardOutput, HoldsTheCommandsOwnOutputAndNoTraceLineEvenWhereTheEnvironmentAsksForThem) {
    const OutputRow& row = GetParam();
    const Scratch scratch("qorreg-output-scratch");
    // Made before the trace variable is set, so that the choice covers the command alone and not
    // the row's preparation.
    const std::vector<std::string> args = row.args(installed_, scratch);
    // The lambda limits the variable to this one run. The expected function below may start qorreg
    // itself and must not do so under the same choice.
    const ProgramRun run = [&args] {
        // The libraries' own default, said outright: qorreg keeps its output its own all the same.
        const qortest::TraceVariable choice("stdout");
        return Qorreg(args);
    }();
    ASSERT_TRUE(run.started);
    EXPECT_EQ(0, run.status) << run.errors;
    EXPECT_FALSE(HasTraceLine(run.output));
    // Standard error is checked as well: trace lines that had merely moved there would leave
    // standard output clean and still be wrong.
    EXPECT_FALSE(HasTraceLine(run.errors)) << "off, not moved: " << run.errors;
    EXPECT_EQ(row.expected(installed_, scratch), run.output);
}

TEST_P(StandardOutput, IsTheSameWithoutATraceChoice) {
    const OutputRow& row = GetParam();
    const Scratch scratch("qorreg-output-scratch");
    // Sets no choice of its own; together with the test above, it holds the output to the same
    // expected text in both environments.
    const ProgramRun run = Qorreg(row.args(installed_, scratch));
    EXPECT_EQ(0, run.status) << run.errors;
    EXPECT_FALSE(HasTraceLine(run.output) || HasTraceLine(run.errors)) << run.output << run.errors;
    EXPECT_EQ(row.expected(installed_, scratch), run.output);
}

INSTANTIATE_TEST_SUITE_P(Commands, StandardOutput, ::testing::ValuesIn(kOutputRows), [](const ::testing::TestParamInfo<OutputRow>& row) {
    std::string name;
    // GoogleTest accepts letters, digits and underscores in these names: "list as JSON" becomes
    // list_as_JSON. The cast is needed because isalnum is undefined for a negative char.
    for (const char c : std::string(row.param.name)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});

// ---- --trace ---------------------------------------------------------------------------------------

struct TraceRow {
    const char* name;
    std::vector<std::string> args;
    bool printsKey;  // publish: the new key alone on standard output; else nothing
};

// The option is tried on both sides of the command, since it has to work in either place.
const TraceRow kTraceRows[] = {
    {"publish, --trace before the command", {"--trace", "publish", "--type", "docspace", "--location", QOR_SERVICES_FILE}, true},
    {"publish, --trace after it", {"publish", "--type", "docspace", "--location", QOR_SERVICES_FILE, "--trace"}, true},
    {"install-example", {"--trace", "install-example"}, false},
    // The lines of the processes check loads and connects in come through as well.
    {"check", {"check", "--trace"}, false},
};

TEST(Trace, PutsTheLibrariesLinesOnStandardErrorAndLeavesStandardOutputTheCommands) {
    for (const TraceRow& row : kTraceRows) {
        SCOPED_TRACE(row.name);
        ClearRegistries();
        ASSERT_EQ(0, Qorreg({"install-example"}).status);
        // Taken after the example is installed, so that the system's entry does not count as new
        // and NewKey finds the published one.
        const std::set<std::string> before = Subkeys(kManager);
        const ProgramRun run = [&row] {
            const qortest::TraceVariable choice("off");  // --trace decides, not the environment
            return Qorreg(row.args);
        }();
        ASSERT_EQ(0, run.status) << run.errors;
        // The whole output is compared, so one trace line on the wrong stream fails the row.
        EXPECT_EQ(row.printsKey ? NewKey(kManager, before) + "\n" : std::string(), run.output);
        const std::vector<std::string> lines = Lines(run.errors);
        size_t traced = 0;
        for (const std::string& line : lines) {
            // rfind from position 0 matches at the start of the line only. Lines of qorreg's own
            // may stand among the trace lines; what is left must carry the trace text.
            if (line.rfind("qorreg: ", 0) == 0) continue;
            EXPECT_TRUE(HasTraceLine(line)) << "neither qorreg's nor a trace line: " << line;
            ++traced;
        }
        // Compared as a whole line, tab included. A row passes only if its command connects the
        // System Manager, which publish, install-example and check are all held to here.
        EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "\tDebug: Call to qorConnectSystemManager")) << run.errors;
        // Asks for a second trace line besides the connect call, so that a single line coming
        // through is not enough.
        EXPECT_GT(traced, 1u);
    }
    ClearRegistries();
}

// ---- publish's key, for unpublish ------------------------------------------------------------------

TEST(PublishedKey, ServesUnpublishAsItStands) {
    ClearRegistries();
    for (const char* type : {"system", "docspace", "scopefactory"}) {
        SCOPED_TRACE(type);
        const ProgramRun published = Qorreg({"publish", "--type", type, "--location", QOR_SAMPLE_FILE});
        ASSERT_EQ(0, published.status) << published.errors;
        ASSERT_EQ('\n', published.output.back());
        // Takes off the line end and nothing else. The rest goes to unpublish unchanged, so a
        // label or a space around the key would make the test fail.
        const std::string key = published.output.substr(0, published.output.size() - 1);
        ASSERT_TRUE(qortest::KeyExists(kManager + "\\" + key)) << key;
        const ProgramRun unpublished = Qorreg({"unpublish", key});
        EXPECT_EQ(0, unpublished.status) << unpublished.errors;
        EXPECT_EQ("", unpublished.output);
        // Silence on both streams means the key was taken as it stands, without a remark.
        EXPECT_EQ("", unpublished.errors);
        EXPECT_FALSE(qortest::KeyExists(kManager + "\\" + key));
    }
    ClearRegistries();
}

// ---- a module that does not load now ---------------------------------------------------------------

struct ModuleRow {
    const char* name;
    std::string location;
    std::string problem;  // after "qorreg: warning: ", empty for none
};

std::vector<ModuleRow> ModuleRows() {
    const std::string dependent = QOR_DEPENDENT_FILE;
    // The problem is a whole clause because its wording varies: a library that loads but lacks the
    // entry point is said to have no such export, not to fail to load.
    std::vector<ModuleRow> rows = {
        {"a module that loads", QOR_SAMPLE_FILE, ""},
        {"a module that is not there (yet)", "libqor-installed-later.so",
         "module libqor-installed-later.so does not load: " + MissingFileReason("libqor-installed-later.so")},
        {"a file that is no library", BuiltFile(kNotALibrary),
         "module " + BuiltFile(kNotALibrary) + " does not load: " + NotALibraryReason(BuiltFile(kNotALibrary))},
        {"a module whose library is not found", dependent, "module " + dependent + " does not load: " + MissingDependencyReason()},
        {"a library without the entry point", QOR_FIXTURE_NOEXPORT_FILE,
         std::string("module ") + QOR_FIXTURE_NOEXPORT_FILE + " has no QOR_GetServiceObject export"},
    };
    // The row is added only where UnresolvedModule gives a module, so the number of rows can
    // differ between builds.
    if (const auto unresolved = UnresolvedModule()) {
        rows.push_back({"a module that needs a symbol no library defines", unresolved->module,
                        "module " + unresolved->module + " does not load: " + unresolved->reason});
    }
    return rows;
}

TEST(PublishingAModule, ThatDoesNotLoadNowPublishesItWithAWarningThatSaysWhy) {
    // Comes before ModuleRows, which asks for the reason this very file gives, and before the
    // publish that names it.
    WriteNotALibrary();
    for (const ModuleRow& row : ModuleRows()) {
        SCOPED_TRACE(row.name);
        // Clearing for each row is what lets NewKey below take an empty set as the state before.
        ClearRegistries();
        const ProgramRun run = Qorreg({"publish", "--type", "system", "--location", row.location});
        ASSERT_EQ(0, run.status) << run.errors;
        const std::string key = NewKey(kManager, {});
        EXPECT_EQ(key + "\n", run.output) << "published all the same";
        // For the module that loads the warning is empty, so standard error must then be empty
        // too.
        const std::string warning = row.problem.empty()
                                        ? std::string()
                                        : "qorreg: warning: " + row.problem +
                                              "; the entry is published all the same, and the system loads the module when a client "
                                              "connects it\n";
        EXPECT_EQ(warning, run.errors);
    }
    ClearRegistries();
}

// ---- an identifier where the key is meant --------------------------------------------------------

constexpr char kSharedId[] = "6f000000-0000-4000-8000-0000000000aa";

// install puts the entries into cleared registries, args is the command to run on them, and
// message is all that standard error may hold.
struct UnpublishRow {
    const char* name;
    std::function<void()> install;
    std::vector<std::string> args;
    std::string message;
};

// The messages give the identifier in lower case without braces, however it was typed, and name
// the key to use instead. Where no entry of the searched registry has the identifier, the message
// says only that there is no such entry.
std::vector<UnpublishRow> UnpublishRows() {
    return {
        {"the identifier of one entry", [] { PutEntry(kManager, kKey1, EntryValues(kSharedId, kSystemType, QOR_SAMPLE_FILE)); },
         {"unpublish", kSharedId},
         std::string("qorreg: cannot unpublish: ") + kSharedId + " is the identifier of entry " + kKey1 + "; unpublish takes the key\n"},
        {"the identifier in upper case and braces",
         [] { PutEntry(kManager, kKey1, EntryValues(kSharedId, kSystemType, QOR_SAMPLE_FILE)); },
         {"unpublish", "{6F000000-0000-4000-8000-0000000000AA}"},
         std::string("qorreg: cannot unpublish: ") + kSharedId + " is the identifier of entry " + kKey1 + "; unpublish takes the key\n"},
        {"the identifier of two entries",
         [] {
             // Two entries share one identifier under different keys, so neither can be meant
             // alone; the message names both keys.
             PutEntry(kManager, kKey1, EntryValues(kSharedId, kSystemType, QOR_SAMPLE_FILE));
             PutEntry(kManager, kKey2, EntryValues(kSharedId, kDocSpaceType, QOR_SERVICES_FILE));
         },
         {"unpublish", kSharedId},
         std::string("qorreg: cannot unpublish: ") + kSharedId + " is the identifier of entries " + kKey1 + " and " + kKey2 +
             "; unpublish takes the key\n"},
        {"an identifier of an entry of a system's own registry",
         [] {
             // The system that --system names is an entry of the System Manager's registry, while
             // the identifier belongs to an entry of the system's own. The key in the message is
             // therefore kKey2.
             PutEntry(kManager, kKey1, EntryValues(kExampleSystem, kSystemType, QOR_SAMPLE_FILE));
             PutEntry(kObject, kKey2, EntryValues(kSharedId, kDocSpaceType, QOR_SERVICES_FILE));
         },
         {"unpublish", "--system", kExampleSystem, kSharedId},
         std::string("qorreg: cannot unpublish: ") + kSharedId + " is the identifier of entry " + kKey2 + "; unpublish takes the key\n"},
        {"an identifier of an entry of another registry",
         [] {
             // The same entries as in the row above, but without --system the search stays in the
             // System Manager's registry and does not point to the other one.
             PutEntry(kManager, kKey1, EntryValues(kExampleSystem, kSystemType, QOR_SAMPLE_FILE));
             PutEntry(kObject, kKey2, EntryValues(kSharedId, kDocSpaceType, QOR_SERVICES_FILE));
         },
         {"unpublish", kSharedId},
         std::string("qorreg: cannot unpublish: no entry ") + kSharedId + " in the System Manager's registry\n"},
        {"neither a key nor an identifier", [] { PutEntry(kManager, kKey1, EntryValues(kSharedId, kSystemType, QOR_SAMPLE_FILE)); },
         {"unpublish", kKey2}, std::string("qorreg: cannot unpublish: no entry ") + kKey2 + " in the System Manager's registry\n"},
    };
}

TEST(Unpublish, GivenAnEntrysIdentifierNamesItsKeyAndTakesOutNothing) {
    for (const UnpublishRow& row : UnpublishRows()) {
        SCOPED_TRACE(row.name);
        ClearRegistries();
        row.install();
        // Taken after install, so the comparison at the end shows that the refused command neither
        // removed nor changed an entry.
        const Snapshot before = TakeSnapshot();
        const ProgramRun run = Qorreg(row.args);
        EXPECT_EQ(1, run.status);
        EXPECT_EQ("", run.output);
        EXPECT_EQ(row.message, run.errors);
        EXPECT_EQ(before, TakeSnapshot());
    }
    ClearRegistries();
}

// ---- one JSON form ---------------------------------------------------------------------------------

struct JsonRow {
    const char* name;
    // The values written, and no others: a member of the object whose value is not given here is
    // expected as null.
    std::vector<std::pair<const char*, Text>> values;
    std::string json;  // the entry kKey1's object
};

std::vector<JsonRow> JsonRows() {
    const std::string head = std::string("{\"key\": \"") + kKey1 + "\", ";
    const Text profile = Ascii("a \"quoted\" profile");
    // A type is given by its name if it has one, as a lower-case GUID if it has none, and as the
    // bare text if it is no GUID. The encoding is a number only if the whole text is an integer of
    // 32 bits with sign: "-1252" and "2147483647" are, "2147483648" and "1000 " with its space are
    // not and give null.
    return {
        {"an entry as the system writes it", EntryValues(kExampleSystem, kSystemType, QOR_SAMPLE_FILE, &profile),
         head + "\"id\": \"" + kExampleSystem + "\", \"type\": \"system\", \"profile\": \"a \\\"quoted\\\" profile\", \"moduleType\": \"" +
             kLibraryType + "\", \"location\": \"" + QOR_SAMPLE_FILE + "\", \"encoding\": 1000}"},
        {"an entry of nothing but its identifier", {{"ServiceObjectID", Ascii(kExampleSystem)}},
         head + "\"id\": \"" + kExampleSystem +
             "\", \"type\": null, \"profile\": null, \"moduleType\": null, \"location\": null, \"encoding\": null}"},
        {"a type of no name and an encoding of another number",
         {{"ServiceObjectTypeID", Ascii("5E0000AA-0000-4000-8000-000000000000")}, {"CharSetEncodingID", Ascii("-1252")}},
         head + "\"id\": null, \"type\": \"5e0000aa-0000-4000-8000-000000000000\", \"profile\": null, \"moduleType\": null, "
                "\"location\": null, \"encoding\": -1252}"},
        {"an encoding that is no whole number", {{"CharSetEncodingID", Ascii("1000 ")}},
         head + "\"id\": null, \"type\": null, \"profile\": null, \"moduleType\": null, \"location\": null, \"encoding\": null}"},
        {"an encoding beyond 32 bits", {{"CharSetEncodingID", Ascii("2147483648")}},
         head + "\"id\": null, \"type\": null, \"profile\": null, \"moduleType\": null, \"location\": null, \"encoding\": null}"},
        {"the largest encoding in 32 bits", {{"CharSetEncodingID", Ascii("2147483647")}},
         head + "\"id\": null, \"type\": null, \"profile\": null, \"moduleType\": null, \"location\": null, \"encoding\": 2147483647}"},
        {"a type that is no GUID", {{"ServiceObjectTypeID", Ascii("no type")}},
         head + "\"id\": null, \"type\": \"no type\", \"profile\": null, \"moduleType\": null, \"location\": null, \"encoding\": null}"},
    };
}

TEST(Json, ListAndShowGiveOneObjectOfTheSameMembersAndTypes) {
    for (const JsonRow& row : JsonRows()) {
        SCOPED_TRACE(row.name);
        ClearRegistries();
        // The single entry in the registry, so list must give an array of exactly one object.
        PutEntry(kManager, kKey1, row.values);
        const ProgramRun show = Qorreg({"show", "--json", kKey1});
        ASSERT_EQ(0, show.status) << show.errors;
        EXPECT_EQ(row.json + "\n", show.output);
        const ProgramRun list = Qorreg({"list", "--json"});
        ASSERT_EQ(0, list.status) << list.errors;
        // The same text that show gave, indented by two spaces between the brackets: a member
        // changed in one command alone fails here.
        EXPECT_EQ("[\n  " + row.json + "\n]\n", list.output);
    }
    ClearRegistries();
}

TEST(Json, AValueThatIsNotTextIsNull) {
    ClearRegistries();
    PutEntry(kManager, kKey1, EntryValues(kExampleSystem, kSystemType, QOR_SAMPLE_FILE));
    const DWORD number = 1000;
    // Replaces the text of a complete entry with a four-byte number. Its value is the usual 1000,
    // so null can come only from the value's kind and not from its size.
    qortest::PutRawValue(kManager + "\\" + kKey1, Ascii("CharSetEncodingID"), REG_DWORD, &number, sizeof number);
    const ProgramRun show = Qorreg({"show", "--json", kKey1});
    ASSERT_EQ(0, show.status) << show.errors;
    // The closing brace is part of the search because encoding is the object's last member.
    EXPECT_NE(std::string::npos, show.output.find("\"encoding\": null}")) << show.output;
    ClearRegistries();
}

// ---- counts --------------------------------------------------------------------------------------

struct CountRow {
    const char* name;
    // Gets the scratch file because the import rows write their input there; the list rows leave
    // it unused.
    std::function<void(const Scratch&)> install;
    std::vector<std::string> args;  // {file} is the scratch file
    std::string message;
};

std::vector<CountRow> CountRows() {
    // Returns the install function for n subkeys. The inner lambda copies n, since the outer call
    // is long over when the test runs it.
    const auto subkeys = [](int n) {
        return [n](const Scratch&) {
            // One good entry beside the others, so that the message counts what was left out and
            // not the whole registry.
            PutEntry(kManager, kKey1, EntryValues(kExampleSystem, kSystemType, QOR_SAMPLE_FILE));
            for (int i = 0; i < n; ++i) qortest::PutKey(kManager + "\\not-an-entry-" + std::to_string(i));
        };
    };
    // The import rows take their count from the number of entries SystemsFile puts into the file.
    const auto file = [](int n) { return [n](const Scratch& scratch) { std::ofstream(scratch.Path(), std::ios::binary) << SystemsFile(n); }; };
    return {
        {"one subkey that is no entry", subkeys(1), {"list"},
         "qorreg: 1 subkey of the System Manager's registry is not an entry and was left out (qorreg check names them)\n"},
        {"two subkeys that are no entries", subkeys(2), {"list"},
         "qorreg: 2 subkeys of the System Manager's registry are not entries and were left out (qorreg check names them)\n"},
        {"one entry imported", file(1), {"import", "{file}"}, "qorreg: imported 1 entry into the System Manager's registry\n"},
        {"two entries imported", file(2), {"import", "{file}"}, "qorreg: imported 2 entries into the System Manager's registry\n"},
    };
}

TEST(Counts, AreWordedInTheSingularForOneAndThePluralElse) {
    for (const CountRow& row : CountRows()) {
        SCOPED_TRACE(row.name);
        ClearRegistries();
        const Scratch scratch("qorreg-count.reg");
        row.install(scratch);
        std::vector<std::string> args = row.args;
        for (std::string& arg : args) {
            // The path is known only once the Scratch exists, so the table holds a mark that is
            // replaced here, where it is a whole argument.
            if (arg == "{file}") arg = scratch.Utf8();
        }
        const ProgramRun run = Qorreg(args);
        EXPECT_EQ(0, run.status);
        // Compared in full, so the verb and the noun must both agree with the number: "1 subkey
        // ... is not an entry", "2 subkeys ... are not entries".
        EXPECT_EQ(row.message, run.errors);
    }
    ClearRegistries();
}

}  // namespace
