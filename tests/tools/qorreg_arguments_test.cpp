// qorreg, the real program, given bad input: each case a one-line message on standard error that
// names what is wrong, a non-zero exit status, nothing on standard output, and no change to
// either registry.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "qorreg_harness.h"

namespace {

using namespace qorregtest;

// Entries every case starts from: the example system and one of its document spaces.
constexpr char kSystemKey[] = "5e000000-0000-4000-8000-00000000000a";
// Key of the single entry that SetUp puts in the example system's own registry; kSystemKey names
// the one in the System Manager's.
constexpr char kDocSpaceKey[] = "5e000000-0000-4000-8000-00000000000b";
// SetUp puts no entry under this key, so a command that is given it has a well-formed GUID and
// still finds nothing: that is status 1, not 2.
constexpr char kAbsentKey[] = "5e000000-0000-4000-8000-00000000000c";

// Shared by the rows with a badly formed GUID. Each row puts the option or key and the rejected
// text before it and the pointer to the command's help after it, so a change of this wording in
// qorreg is followed here once.
constexpr char kGuidHint[] = "is not a GUID: give its 36 characters, as in 07a17521-a626-11d0-b11f-0020af27a837, or the same in braces";

// A registry file for a case, written beside the program: {file} in the arguments names it.
struct Refused {
    // Shown by PrintTo and turned into the test's name, so it must stay unique once everything but
    // letters and digits has become an underscore.
    const char* name;
    std::vector<std::string> args;
    // 2 where the command line itself is wrong, 1 where it is well formed but the registry's
    // content or a file stops the command.
    int status;
    std::string message;    // the one line on standard error; {file} as in args
    // Left empty, no file is written at all, so a row cannot ask for an empty file this way.
    std::string fileText;   // the file's bytes, when the case has one
};

const std::string kEntryHead = "[HKEY_LOCAL_MACHINE\\Software\\QOR\\System Manager Service Registry 1.0\\5e000000-0000-4000-8000-000000000001]\r\n";
const std::string kEntryBody =
    "\"ServiceObjectID\"=\"5e000000-0000-4000-8000-0000000000f1\"\r\n"
    "\"ServiceObjectTypeID\"=\"" + std::string(kSystemType) + "\"\r\n"
    "\"ModuleTypeID\"=\"07a17523-a626-11d0-b11f-0020af27a837\"\r\n"
    "\"ModuleLocation\"=\"libother.so\"\r\n"
    "\"CharSetEncodingID\"=\"1000\"\r\n";

// Each row gives its name, arguments, exit status, expected line and file text, in the order of
// the fields of Refused. The expected line carries no newline, which the test adds, and any {file}
// in it is filled in there too.
std::vector<Refused> Cases() {
    const std::string publish = "(qorreg publish --help)";
    // The expected message gives the length of this text and does not repeat the text, so it stays
    // one short line even for 10,000 characters.
    const std::string longProfile(10000, 'p');
    // The limits are counted in UTF-16 units, not in characters or bytes. 249 times 'p' is the
    // shortest text over the limit of 248. The surrogate pair row has 247 letters and one
    // character of two units: 248 characters and 251 bytes of UTF-8, but 247 + 2 = 249 units, so
    // it is refused with the same number. The last import row cuts the first line off kEntryBody
    // and puts the example system's identifier in its place; its key differs from kSystemKey, so
    // the clash is found by the service and not by the key.
    return {
        {"an unknown command", {"frobnicate"}, 2, "qorreg: unknown command 'frobnicate' (qorreg --help lists the commands)", ""},
        {"an identifier of 35 characters", {"publish", "--type", "system", "--location", "m.so", "--id", "07a17521-a626-11d0-b11f-0020af27a83"}, 2,
         "qorreg: --id '07a17521-a626-11d0-b11f-0020af27a83' " + std::string(kGuidHint) + " " + publish, ""},
        {"an identifier with a trailing character", {"publish", "--type", "system", "--location", "m.so", "--id", "07a17521-a626-11d0-b11f-0020af27a837x"}, 2,
         "qorreg: --id '07a17521-a626-11d0-b11f-0020af27a837x' " + std::string(kGuidHint) + " " + publish, ""},
        {"an identifier with an unclosed brace", {"publish", "--type", "system", "--location", "m.so", "--id", "{07a17521-a626-11d0-b11f-0020af27a837"}, 2,
         "qorreg: --id '{07a17521-a626-11d0-b11f-0020af27a837' " + std::string(kGuidHint) + " " + publish, ""},
        {"a key with one character more removes nothing", {"unpublish", std::string(kSystemKey) + "0"}, 2,
         "qorreg: the key '" + std::string(kSystemKey) + "0' " + kGuidHint + " (qorreg unpublish --help)", ""},
        {"a system named by a short identifier", {"list", "--system", "07a17521"}, 2,
         "qorreg: --system '07a17521' " + std::string(kGuidHint) + " (qorreg list --help)", ""},
        {"a profile of 10,000 characters", {"publish", "--type", "system", "--location", "m.so", "--profile", longProfile}, 2,
         "qorreg: --profile is 10000 UTF-16 units long; the system reads back at most 248 " + publish, ""},
        {"a profile one unit longer than the system reads back", {"publish", "--type", "system", "--location", "m.so", "--profile", std::string(249, 'p')}, 2,
         "qorreg: --profile is 249 UTF-16 units long; the system reads back at most 248 " + publish, ""},
        {"a profile whose last character is a surrogate pair past the limit",
         {"publish", "--type", "system", "--location", "m.so", "--profile", std::string(247, 'p') + "\xF0\x9F\x98\x80"}, 2,
         "qorreg: --profile is 249 UTF-16 units long; the system reads back at most 248 " + publish, ""},
        {"a module location longer than the system reads back", {"publish", "--type", "system", "--location", std::string(300, 'm')}, 2,
         "qorreg: --location is 300 UTF-16 units long; the system reads back at most 248 " + publish, ""},
        {"an unknown type", {"publish", "--type", "nonsense", "--location", "m.so"}, 2,
         "qorreg: --type 'nonsense' is neither system, docspace, scopefactory nor a GUID " + publish, ""},
        {"no module location", {"publish", "--type", "system"}, 2, "qorreg: publish needs --location, the service module's file " + publish, ""},
        {"an empty module location", {"publish", "--type", "system", "--location", ""}, 2,
         "qorreg: --location is empty: it names the service module's file " + publish, ""},
        {"an option without its value", {"publish", "--type"}, 2, "qorreg: --type needs a value " + publish, ""},
        {"an option given twice", {"publish", "--type", "system", "--type", "docspace", "--location", "m.so"}, 2, "qorreg: --type is given twice " + publish, ""},
        {"an unknown option", {"list", "--frob"}, 2, "qorreg: unknown option --frob (qorreg list --help)", ""},
        {"an option of another command", {"list", "--profile", "x"}, 2, "qorreg: list takes no option --profile (qorreg list --help)", ""},
        {"one operand too many", {"unpublish", kSystemKey, "extra"}, 2,
         "qorreg: unpublish takes KEY, and 'extra' is one too many (qorreg unpublish --help)", ""},
        {"no key", {"show"}, 2, "qorreg: show needs KEY (qorreg show --help)", ""},
        {"the old name of a system's registry", {"list", "--docspaces"}, 2,
         "qorreg: --docspaces is now --system ID, the system whose own registry to use (qorreg list --help)", ""},
        {"a system that is not installed", {"list", "--system", "5e000000-0000-4000-8000-0000000000ff"}, 1,
         "qorreg: no system 5e000000-0000-4000-8000-0000000000ff is installed in the System Manager's registry", ""},
        {"a service published twice", {"publish", "--type", "system", "--location", "m.so", "--id", kExampleSystem}, 1,
         "qorreg: cannot publish: the System Manager's registry has the system " + std::string(kExampleSystem) + " already (entry " +
             kSystemKey + "); unpublish it first", ""},
        {"a key that names no entry", {"unpublish", kAbsentKey}, 1,
         "qorreg: cannot unpublish: no entry " + std::string(kAbsentKey) + " in the System Manager's registry", ""},
        {"a key that names no entry of the system's registry", {"show", "--system", kExampleSystem, kSystemKey}, 1,
         "qorreg: no entry " + std::string(kSystemKey) + " in the registry of system " + kExampleSystem, ""},
        {"a file that is not there", {"import", "qorreg-no-such-file.reg"}, 1,
         "qorreg: cannot import qorreg-no-such-file.reg: the file cannot be opened", ""},
        {"a file with a syntax error on line 9", {"import", "{file}"}, 1,
         "qorreg: {file}:9: neither a key ([...]), a value (\"name\"=...) nor a comment (;); nothing was imported",
         "Windows Registry Editor Version 5.00\r\n\r\n" + kEntryHead + kEntryBody + "ServiceObjectID=oops\r\n"},
        {"a file with expandable text on line 4", {"import", "{file}"}, 1,
         "qorreg: {file}:4: value \"ModuleLocation\" is hex(2) data; a service registry's values are text (REG_SZ, \"...\"); nothing was imported",
         "REGEDIT4\r\n\r\n" + kEntryHead + "\"ModuleLocation\"=hex(2):25,00,00,00\r\n"},
        {"a file whose entry is the installed system again", {"import", "{file}"}, 1,
         "qorreg: {file}:3: the System Manager's registry has the system " + std::string(kExampleSystem) + " already, as entry " + kSystemKey +
             "; nothing was imported",
         "REGEDIT4\r\n\r\n" + kEntryHead + "\"ServiceObjectID\"=\"" + kExampleSystem + "\"\r\n" + kEntryBody.substr(kEntryBody.find("\"ServiceObjectTypeID"))},
        {"an export into a folder that is not there", {"export", "qorreg-no-such-folder/x.reg"}, 1,
         "qorreg: cannot write qorreg-no-such-folder/x.reg", ""},
    };
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Refused.
// A failure then shows the row's name instead of the bytes of the struct.
void PrintTo(const Refused& row, std::ostream* os) { *os << row.name; }

// Puts the path in for each {file}, so "{file}:9: ..." becomes the path followed by ":9: ...".
// Text without the mark comes back unchanged.
std::string Replaced(std::string text, const std::string& file) {
    // The search starts again from the beginning after each replacement, so a path that itself
    // contained {file} would keep the loop going for ever. The 6 is the length of the mark.
    for (size_t at; (at = text.find("{file}")) != std::string::npos;) text.replace(at, 6, file);
    return text;
}

// Gives each case one entry in each registry to start from, so that a refused command that still
// wrote or removed something shows up as a difference between two snapshots.
class RefusedInput : public ::testing::TestWithParam<Refused> {
protected:
    void SetUp() override {
        // Cleared here as well as in TearDown, since a run that was stopped midway leaves its
        // entries behind.
        ClearRegistries();
        // The row that publishes a service twice expects both this identifier and this key in its
        // message, and the row that imports the system again does too.
        PutEntry(kManager, kSystemKey, EntryValues(kExampleSystem, kSystemType, QOR_SAMPLE_FILE));
        // This registry does not hold kSystemKey. The row that shows that key with --system thus
        // proves that the lookup stays within the system's registry.
        PutEntry(kObject, kDocSpaceKey, EntryValues("abcd4567-8901-2345-6789-122232425690", kDocSpaceType, QOR_SERVICES_FILE));
    }
    void TearDown() override {
        ClearRegistries();
        // Most rows write no file, and removing one that does not exist is no error. The error
        // code overload also keeps a real failure to remove it from throwing out of TearDown.
        std::error_code ignored;
        std::filesystem::remove(file_, ignored);
    }
    // The test body passes the same file name to BuiltFile to get the path for the arguments, so
    // the two literals must be changed together.
    std::filesystem::path file_ = qortest::ProgramFolder() / "qorreg-refused-input.reg";
};

// Fills in the file's path, runs qorreg once and compares everything it leaves behind: its status,
// both of its streams and the registries.
TEST_P(RefusedInput, GivesOneLineNamingWhatIsWrongAndChangesNothing) {
    const Refused& row = GetParam();
    const std::string file = BuiltFile("qorreg-refused-input.reg");
    // Binary mode keeps each \r\n as written, where text mode on Windows would make it \r\r\n. The
    // stream is a temporary that ends with this statement, so the file is flushed and closed
    // before qorreg opens it.
    if (!row.fileText.empty()) std::ofstream(file_, std::ios::binary) << row.fileText;
    std::vector<std::string> args;
    for (const std::string& arg : row.args) args.push_back(Replaced(arg, file));
    // Taken after SetUp has put its entries, so that they belong to the state that must not
    // change.
    const Snapshot before = TakeSnapshot();

    const ProgramRun run = Qorreg(args);
    // Without a process there is no status or output to judge, so the case ends here.
    ASSERT_TRUE(run.started);
    EXPECT_EQ(row.status, run.status);
    // Compared as a whole with a single newline at the end, so a second line on standard error
    // fails the case as well.
    EXPECT_EQ(Replaced(row.message, file) + "\n", run.errors);
    EXPECT_EQ("", run.output);
    EXPECT_EQ(before, TakeSnapshot());
}

// GoogleTest accepts only letters, digits and underscores in these names: "a profile of 10,000
// characters" becomes a_profile_of_10_000_characters. The cast is needed because isalnum is
// undefined for a negative char.
INSTANTIATE_TEST_SUITE_P(Cases, RefusedInput, ::testing::ValuesIn(Cases()), [](const ::testing::TestParamInfo<Refused>& row) {
    std::string name;
    for (const char c : std::string(row.param.name)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});

// ---- help and version ------------------------------------------------------------------------------

constexpr const char* kCommands[] = {"list",   "show",           "publish",           "unpublish", "check", "export",
                                     "import", "install-example", "uninstall-example", "sync",      "where"};

// Takes the output of --help as the reference, first for the tool and then for each command, and
// holds the other ways of asking against it, so the wording of the help can change without a
// change here.
TEST(Help, GoesToStandardOutputWithStatusZeroForTheToolAndEachCommand) {
    const ProgramRun overview = Qorreg({"--help"});
    EXPECT_EQ(0, overview.status);
    EXPECT_EQ("", overview.errors);
    // With 0 as its position rfind can match just at the start, so this asks whether the output
    // begins with the usage line.
    EXPECT_EQ(0u, overview.output.rfind("usage: qorreg [--registry FILE] [--trace] COMMAND [OPTIONS]\n", 0)) << overview.output;
    EXPECT_EQ(overview.output, Qorreg({"help"}).output);
    EXPECT_EQ(overview.output, Qorreg({"-h"}).output);
    for (const char* command : kCommands) {
        SCOPED_TRACE(command);
        // The spaces around the name make it match as a whole: without those in front, "publish"
        // would be found inside "unpublish".
        EXPECT_NE(std::string::npos, overview.output.find(std::string("  ") + command + " ")) << "the overview lists it";
        const ProgramRun help = Qorreg({command, "--help"});
        EXPECT_EQ(0, help.status);
        EXPECT_EQ("", help.errors);
        EXPECT_EQ(0u, help.output.rfind(std::string("usage: qorreg ") + command, 0)) << help.output;
        EXPECT_NE(std::string::npos, help.output.find("--registry FILE")) << "each command's help names the common options";
        // qorreg help COMMAND is COMMAND --help, however the command is reached.
        for (const std::vector<std::string>& asked : {std::vector<std::string>{"help", command}, std::vector<std::string>{command, "-h"},
                                                      std::vector<std::string>{"--trace", command, "--help"}}) {
            const ProgramRun same = Qorreg(asked);
            EXPECT_EQ(0, same.status);
            EXPECT_EQ("", same.errors);
            // The trace reads two arguments, so each way of asking in the list needs at least two.
            EXPECT_EQ(help.output, same.output) << asked[0] << " " << asked[1];
        }
    }
}

TEST(Help, TheOverviewSaysHowTheStoreIsChosen) {
    const std::string overview = Qorreg({"--help"}).output;
    EXPECT_NE(std::string::npos, overview.find("--registry FILE")) << overview;
    EXPECT_NE(std::string::npos, overview.find("qorreg where prints the store in use")) << overview;
    EXPECT_NE(std::string::npos, overview.find("--trace")) << overview;
}

// QOR_VERSION_TEXT is joined to the literals beside it, so it has to be a string literal itself.
TEST(Version, IsTheBuildsOneVersionOnStandardOutput) {
    const ProgramRun run = Qorreg({"--version"});
    EXPECT_EQ(0, run.status);
    EXPECT_EQ("qorreg " QOR_VERSION_TEXT "\n", run.output);
    EXPECT_EQ("", run.errors);
}

struct BadHelp {
    std::vector<std::string> args;
    // Ends with its newline, unlike the message of Refused, because the test compares it as it
    // stands.
    std::string message;
};

// Each row needs at least two arguments, as the trace reads the first two.
TEST(Help, AskedWronglyNamesTheMistakeWithStatusTwo) {
    // The row with LIST shows that command names are matched by case: list is a command, LIST is
    // not.
    const BadHelp rows[] = {
        {{"help", "frobnicate"}, "qorreg: help: unknown command 'frobnicate' (qorreg --help lists the commands)\n"},
        {{"help", "LIST"}, "qorreg: help: unknown command 'LIST' (qorreg --help lists the commands)\n"},
        {{"help", "list", "show"}, "qorreg: help takes one COMMAND, and 'show' is one too many (qorreg --help lists the commands)\n"},
        {{"--version", "list"}, "qorreg: --version takes nothing after it, but was given 'list' (qorreg --help lists the commands)\n"},
    };
    for (const BadHelp& row : rows) {
        SCOPED_TRACE(row.args[0] + " " + row.args[1]);
        const ProgramRun run = Qorreg(row.args);
        EXPECT_EQ(2, run.status);
        EXPECT_EQ("", run.output);
        EXPECT_EQ(row.message, run.errors);
    }
}

// Asking for help gives status 0 and standard output; giving no command prints the same usage line
// as part of an error.
TEST(Help, WithoutACommandTheUsageGoesToStandardErrorWithStatusTwo) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"--trace"}}) {
        const ProgramRun run = Qorreg(args);
        EXPECT_EQ(2, run.status);
        EXPECT_EQ("", run.output);
        const std::string said = args.empty() ? "qorreg: no command given\n" : "qorreg: no command given after --trace\n";
        // The usage must follow directly on the line that says what is wrong. Just this beginning
        // is compared, so the rest of the usage is free to change.
        EXPECT_EQ(0u, run.errors.rfind(said + "usage: qorreg [--registry FILE] [--trace] COMMAND [OPTIONS]\n", 0)) << run.errors;
    }
}

}  // namespace
