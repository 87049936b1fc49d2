// qorcheck, the real program: each fixture module wrong in exactly one way is caught by the
// check meant for it and by no other, with qorcheck's own exit status (never a crash of its own);
// the right fixtures and the example modules pass every check; --installed over the registries
// qorreg installs; command lines it refuses.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "json.h"
#include "qor/qor.h"
#include "registry_tree.h"
#include "run_program.h"

namespace {

using namespace qortest;
using qorchecktest::JsonValue;
using qorchecktest::ParseJson;
using Names = std::set<std::string>;

// Handed to qorreg as --system when a test publishes a faulty module beside the example. It must
// name the system that install-example sets up, because the test then expects the new entry's
// registry to be that system's key.
constexpr char kExampleSystemId[] = "07a17521-a626-11d0-b11f-0020af27a837";

// The order is part of what is tested: runs are compared with these lists element by element.
// "allocator" is the ninth name, so the JSON test finds it at index 8. A check added here moves
// that index and changes the fixed counts in later expectations, such as "passed 10/10" and
// "failed 9/10". The list must also stay above the lists built from it, since namespace-level
// vectors of one source file are initialised in the order they are written.
const std::vector<std::string> kEveryModuleChecks = {"export", "entry-null-result", "entry-unknown-interface", "entry-call", "identity",
                                                     "query-null-result", "refcount", "owner-references", "allocator"};

// The first list is taken by value, so the shared list of common checks is not changed when it is
// extended. The added names go to the end, which puts the checks of one kind of module after
// "allocator".
std::vector<std::string> Plus(std::vector<std::string> names, const std::vector<std::string>& more) {
    names.insert(names.end(), more.begin(), more.end());
    return names;
}
// What each kind of module is checked for, in the order of the lines (properties where offered).
const std::vector<std::string> kDocSpaceChecks = Plus(kEveryModuleChecks, {"properties"});
// Nine common checks and one of its own make 10, the same number as for a document space. Only the
// last name tells the two lists apart.
const std::vector<std::string> kScopeFactoryChecks = Plus(kEveryModuleChecks, {"scopefactory-operations"});
// Nine common checks and four of its own: a system module is expected to print 13 check lines.
const std::vector<std::string> kSystemChecks =
    Plus(kEveryModuleChecks, {"properties", "system-docspaces", "system-result-codes", "system-registry"});

// The result serves both as the argument given to qorcheck and as the module's name in the
// expected summary. The tests therefore rely on qorcheck printing the path exactly as it was
// given.
std::string Fixture(const std::string& name) { return std::string(QORCHECK_FIXTURE_PREFIX) + "qorcheck_" + name + QORCHECK_FIXTURE_SUFFIX; }

// Standard output and standard error are kept apart, because the tests tell results (run.output)
// from refusals and load errors (run.errors). Callers look at run.started first, since a status
// means nothing when the program did not start.
ProgramRun Qorcheck(const std::vector<std::string>& args) {
    return RunProgram(ProgramFolder() / QOR_CHECK_FILE, args, StdoutTo::Pipe, StderrTo::Capture);
}

ProgramRun Qorreg(const std::vector<std::string>& args) {
    return RunProgram(ProgramFolder() / QOR_REG_FILE, args, StdoutTo::Pipe, StderrTo::Capture);
}

// A newline at the end of the text does not produce an empty last line, so back() of the result is
// the last line printed; Parse and Publish depend on this. Empty text gives an empty list. Only
// '\n' ends a line, so a carriage return in the text would stay in it.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The lines of a module's run: every check in order, each passed or failed, and the summary.
struct Checked {
    // Passed and failed checks alike, with repeats kept. Comparing it with an expected list
    // therefore also catches a check that is printed twice, left out or moved.
    std::vector<std::string> order;
    Names failed;
    // Holds failed checks only, so at() throws for a check that passed.
    std::map<std::string, std::string> why;
    std::string summary;
    std::vector<std::string> stray;  // lines that are neither a check's nor the summary
};

// The last line is taken as the summary without a look at its form. If the output broke off early,
// its last check line would land in summary and be absent from order, so both comparisons would
// fail instead of the loss going unnoticed.
Checked Parse(const std::string& output) {
    Checked checked;
    std::vector<std::string> lines = Lines(output);
    if (!lines.empty()) {
        checked.summary = lines.back();
        lines.pop_back();
    }
    for (const std::string& line : lines) {
        // rfind with position 0 can match only at the start of the line, which makes it a prefix
        // test.
        if (line.rfind("PASS ", 0) == 0) {
            checked.order.push_back(line.substr(5));
        } else if (line.rfind("FAIL ", 0) == 0 && line.find(": ") != std::string::npos) {
            // The name ends at the first ": ", since the reason may hold more of them. In "FAIL
            // allocator: 1 block never freed: block #7" the first one is at 14, so the name is the
            // 9 characters from 5 and the reason starts at 16, with its own colon kept.
            const std::string name = line.substr(5, line.find(": ") - 5);
            checked.order.push_back(name);
            checked.failed.insert(name);
            checked.why[name] = line.substr(line.find(": ") + 2);
        } else {
            // A FAIL line without ": " ends here too, so a failure printed without a reason is
            // reported as stray and not counted as a failed check.
            checked.stray.push_back(line);
        }
    }
    return checked;
}

// With 10 checks and 1 failed this gives "M as docspace: 10 checks, 9 passed, 1 failed" for a
// module M. The passed count is an unsigned subtraction, so failed must not be greater than
// checks.
std::string Summary(const std::string& module, const std::string& type, size_t checks, size_t failed) {
    return module + " as " + type + ": " + std::to_string(checks) + " checks, " + std::to_string(checks - failed) + " passed, " +
           std::to_string(failed) + " failed";
}

// The fixtures call this before and after each test, often with nothing installed in between, so
// they rely on an absent key counting as success. ASSERT_EQ leaves only this function: if the
// first deletion fails, the second is skipped while the caller goes on, with the failure recorded.
void ClearRegistries() {
    ASSERT_EQ(ERROR_SUCCESS, DeleteRegistryTree(HKEY_LOCAL_MACHINE, QOR_SYSTEM_MANAGER_REGISTRY_KEY));
    ASSERT_EQ(ERROR_SUCCESS, DeleteRegistryTree(HKEY_LOCAL_MACHINE, QOR_SYSTEM_OBJECT_REGISTRY_KEY));
}

// ---- each fixture caught by its own check ---------------------------------------------------------
struct FaultCase {
    const char* fixture;
    // Placed before the module's path on the command line. The test reads the expected type from
    // here, and only when the options are exactly --type and its value.
    std::vector<std::string> options;
    const std::vector<std::string>* checks;  // what a module of its kind is checked for
    const char* failed;                      // the one check that fails
    // Searched for as a part of the reason, so a row can stop before details that differ between
    // runs or platforms, such as a block's number or how a process ended.
    const char* because;                     // what its line says
};

// Some rows work only together with their options. The hanging fixture runs with --timeout 2, and
// the same 2 stands in its expected text, so both must change together. The profile_freed fixture
// goes wrong only when a profile is lent; the same module without one is listed among the right
// modules further down.
const FaultCase kFaults[] = {
    {"owner_reference_kept", {}, &kDocSpaceChecks, "owner-references",
     "1 reference on the owner never given back after the object's last Release (IqorSystem: 2 taken, 1 given back)"},
    {"unknown_per_query", {}, &kDocSpaceChecks, "identity", "an object has one IUnknown pointer"},
    {"no_interface_result_left", {}, &kDocSpaceChecks, "entry-unknown-interface",
     "QOR_GetServiceObject answered E_NOINTERFACE but left the result set"},
    {"crash_on_unknown_interface", {}, &kDocSpaceChecks, "entry-unknown-interface",
     "QOR_GetServiceObject asked for {0c4ec0de-7ea7-4c1a-9b3e-516f0ac4ecff} (an interface no object offers) did not return: the "
     "process checking it "},
    {"block_never_freed", {}, &kDocSpaceChecks, "allocator", "1 block never freed: block #"},
    {"release_answers_before", {}, &kDocSpaceChecks, "refcount", "Release answered 3 at a count of 3; 2 was due"},
    {"null_result_written", {}, &kDocSpaceChecks, "entry-null-result",
     "QOR_GetServiceObject with a null result pointer did not return: the process checking it "},
    {"query_null_result_written", {}, &kDocSpaceChecks, "query-null-result",
     "QueryInterface(IUnknown) with a null result pointer through IUnknown did not return: the process checking it "},
    {"query_null_result_hangs", {"--timeout", "2"}, &kDocSpaceChecks, "query-null-result",
     "QueryInterface(IUnknown) with a null result pointer through IUnknown did not return within 2 seconds (the process checking "
     "it was ended)"},
    {"block_freed_twice", {}, &kDocSpaceChecks, "allocator", "freed twice"},
    {"string_freed_by_text", {}, &kDocSpaceChecks, "allocator", "4 bytes into block #"},
    {"property_of_another_kind", {}, &kDocSpaceChecks, "properties",
     "GetPropValBooleanById for qorProp_DisplayName, a text property, answered S_OK"},
    {"profile_freed", {"--profile", "Fach=1"}, &kDocSpaceChecks, "allocator",
     "the profile lent to QOR_GetServiceObject for the call was freed by the module"},
    {"scope_operation_writes", {"--type", "scopefactory"}, &kScopeFactoryChecks, "scopefactory-operations",
     "ScopeFactoryOperation2(0, 0) did not return: the process checking it "},
};

// GoogleTest finds this overload through the namespace of FaultCase and prints the fixture's name
// for a parameter. Without it, the raw bytes of the struct would be printed.
void PrintTo(const FaultCase& fault, std::ostream* os) { *os << fault.fixture; }

class FaultyModule : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultyModule, IsCaughtByItsCheckAndNoOther) {
    const FaultCase& fault = GetParam();
    std::vector<std::string> args = fault.options;
    args.push_back(Fixture(fault.fixture));
    const ProgramRun run = Qorcheck(args);
    ASSERT_TRUE(run.started);
    // Status 1 says that qorcheck finished and at least one check failed. Status 2 is expected
    // where a module could not be checked at all or the command line was refused.
    EXPECT_EQ(1, run.status) << run.output << run.errors;
    const Checked checked = Parse(run.output);
    // The full list is expected even for fixtures that crash or hang, so a check whose process
    // dies must not keep the later checks from running.
    EXPECT_EQ(*fault.checks, checked.order) << run.output;
    EXPECT_EQ(Names{fault.failed}, checked.failed) << run.output;
    // Has to be an assertion that stops the test, because at() on the next line would throw if the
    // expected check had not failed.
    ASSERT_EQ(1u, checked.why.count(fault.failed)) << run.output;
    EXPECT_NE(std::string::npos, checked.why.at(fault.failed).find(fault.because)) << checked.why.at(fault.failed);
    EXPECT_TRUE(checked.stray.empty()) << run.output;
    // {"--type", "scopefactory"} gives "scopefactory"; {"--timeout", "2"} and no options at all
    // give "docspace", the type qorcheck assumes by itself. A row that put --type beside another
    // option would also fall to "docspace" here.
    const std::string type = fault.options.size() == 2 && fault.options[0] == "--type" ? fault.options[1] : "docspace";
    EXPECT_EQ(Summary(Fixture(fault.fixture), type, fault.checks->size(), 1), checked.summary);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FaultyModule, ::testing::ValuesIn(kFaults));

TEST(Qorcheck, RightModulesPassEveryCheck) {
    struct Right {
        // The module's path must come last, since the expected summary takes its module name from
        // args.back().
        std::vector<std::string> args;
        const std::vector<std::string>* checks;
        std::string type;
    };
    const Right rights[] = {
        {{Fixture("good")}, &kDocSpaceChecks, "docspace"},
        {{"--profile", "Fach=1", Fixture("good")}, &kDocSpaceChecks, "docspace"},
        {{"--profile", "", Fixture("good")}, &kDocSpaceChecks, "docspace"},
        // Without a profile lent, nothing is freed that was not the module's.
        {{Fixture("profile_freed")}, &kDocSpaceChecks, "docspace"},
        {{"--type", "scopefactory", Fixture("scope_factory")}, &kScopeFactoryChecks, "scopefactory"},
    };
    for (const Right& right : rights) {
        const ProgramRun run = Qorcheck(right.args);
        ASSERT_TRUE(run.started);
        EXPECT_EQ(0, run.status) << run.output << run.errors;
        const Checked checked = Parse(run.output);
        EXPECT_EQ(*right.checks, checked.order) << run.output;
        EXPECT_TRUE(checked.failed.empty()) << run.output;
        EXPECT_EQ(Summary(right.args.back(), right.type, right.checks->size(), 0), checked.summary);
    }
}

// An operation compiled with fewer arguments than its slot's declaration takes fewer bytes off the
// stack where the callee cleans it; where the caller cleans it, nothing of it shows but to a
// sanitizer that checks the type of every call.
TEST(Qorcheck, ScopeFactoryOperationOfAnotherArgumentCount) {
    const ProgramRun run = Qorcheck({"--type", "scopefactory", Fixture("scope_operation_of_three")});
    ASSERT_TRUE(run.started);
    const Checked checked = Parse(run.output);
    // Expected alike in every build: the mismatch may fail its own check, but it must not end the
    // run or drop a line.
    EXPECT_EQ(kScopeFactoryChecks, checked.order) << run.output;
#if defined(QORCHECK_STDCALL_BUILD)
    EXPECT_EQ(1, run.status) << run.output;
    EXPECT_EQ(Names{"scopefactory-operations"}, checked.failed) << run.output;
    // The operation is called with four arguments. With the object pointer that makes five 4-byte
    // stack slots, or 20 bytes; the fixture's version takes three, so it removes only 4 * 4 = 16.
    EXPECT_EQ("ScopeFactoryOperation1 took 16 bytes of arguments off the stack, not the 20 of its declared arguments (its arguments or its "
              "calling convention differ from the interface's)",
              checked.why.at("scopefactory-operations"));
#elif defined(QORCHECK_CALLS_TYPE_CHECKED)
    EXPECT_EQ(1, run.status) << run.output;
    EXPECT_EQ(Names{"scopefactory-operations"}, checked.failed) << run.output;
    // Here the sanitizer ends the process that makes the call, so the check sees a call that did
    // not return, and the reason must start with exactly that.
    EXPECT_EQ(0u, checked.why.at("scopefactory-operations").find("ScopeFactoryOperation1(0, 0, 0, 0) did not return: "));
#else
    EXPECT_EQ(0, run.status) << run.output;
    EXPECT_TRUE(checked.failed.empty()) << run.output;
#endif
}

TEST(Qorcheck, ModuleWithoutEntryPointIsNotCheckedFurther) {
    const ProgramRun run = Qorcheck({Fixture("no_entry")});
    ASSERT_TRUE(run.started);
    // A missing entry point counts as a module that could not be checked, hence 2 and not 1,
    // although "export" is still printed as a failed check. The summary then carries a note in
    // place of the usual counts.
    EXPECT_EQ(2, run.status) << run.output << run.errors;
    const Checked checked = Parse(run.output);
    EXPECT_EQ(std::vector<std::string>{"export"}, checked.order) << run.output;
    EXPECT_EQ(Names{"export"}, checked.failed);
    EXPECT_NE(std::string::npos, checked.why.at("export").find(QORCHECK_LOADER_MISSING_EXPORT)) << checked.why.at("export");
    EXPECT_EQ(Fixture("no_entry") + " as docspace: not checked further, it has no entry point QOR_GetServiceObject", checked.summary);
}

// An entry point exported under the name a 32-bit __stdcall function has when the linker is not
// told to undecorate it: the binding does not find it, and the check says what it found instead.
TEST(Qorcheck, DecoratedEntryPointIsNamed) {
    const ProgramRun run = Qorcheck({Fixture("decorated_entry")});
    ASSERT_TRUE(run.started);
    const Checked checked = Parse(run.output);
#if defined(QORCHECK_STDCALL_BUILD)
    EXPECT_EQ(2, run.status) << run.output;
    EXPECT_EQ(std::vector<std::string>{"export"}, checked.order) << run.output;
    // In the decorated form of a __stdcall name, the number after @ is the size of the arguments
    // in bytes, here 40. A change to the entry point's parameters would change this text.
    EXPECT_EQ("it exports only the decorated name QOR_GetServiceObject@40: export the undecorated name (link with --kill-at or a "
              ".def file)",
              checked.why.at("export"));
#else
    EXPECT_EQ(0, run.status) << run.output;
    EXPECT_EQ(kDocSpaceChecks, checked.order) << run.output;
#endif
}

TEST(Qorcheck, ModuleThatDoesNotLoadGivesTheLoadersReason) {
    const std::string missing = Fixture("not_built");
    const ProgramRun run = Qorcheck({missing});
    ASSERT_TRUE(run.started);
    EXPECT_EQ(2, run.status);
    EXPECT_EQ("", run.output);
    const std::string said = "qorcheck: " + missing + " does not load: ";
    // Stops the test when the prefix is missing, because substr throws if the text is shorter than
    // the position it is given.
    ASSERT_EQ(0u, run.errors.rfind(said, 0)) << run.errors;
    const std::string reason = run.errors.substr(said.size());
    EXPECT_NE(std::string::npos, reason.find(QORCHECK_LOADER_MISSING_MODULE)) << reason;
}

TEST(Qorcheck, JsonIsOneDocumentOfTheSameChecks) {
    const ProgramRun run = Qorcheck({"--json", Fixture("block_never_freed")});
    ASSERT_TRUE(run.started);
    EXPECT_EQ(1, run.status);
    const auto document = ParseJson(run.output);
    // The value is dereferenced on the next line, so the test must stop if the output was not a
    // single JSON value. Members need no such guard: a missing one reads as a null value and
    // simply fails its comparison.
    ASSERT_TRUE(document) << run.output;
    const JsonValue& doc = *document;
    EXPECT_EQ(Fixture("block_never_freed"), doc["module"].text);
    EXPECT_EQ("docspace", doc["type"].text);
    EXPECT_EQ("failed", doc["result"].text);
    EXPECT_EQ(9, doc["passed"].number);
    EXPECT_EQ(1, doc["failed"].number);
    ASSERT_EQ(kDocSpaceChecks.size(), doc["checks"].items.size());
    for (size_t i = 0; i < kDocSpaceChecks.size(); ++i) {
        const JsonValue& check = doc["checks"].items[i];
        EXPECT_EQ(kDocSpaceChecks[i], check["name"].text);
        const bool allocator = kDocSpaceChecks[i] == "allocator";
        EXPECT_EQ(!allocator, check["passed"].boolean) << check["name"].text;
        // A passed check must carry no failure text. An absent member and an explicit null look
        // the same here, since both read as Null.
        EXPECT_EQ(allocator ? JsonValue::String : JsonValue::Null, check["failure"].kind);
    }
    EXPECT_EQ(0u, doc["checks"].items[8]["failure"].text.find("1 block never freed"));

    const ProgramRun unloadable = Qorcheck({"--json", Fixture("not_built")});
    // With --json the load error is part of the document on standard output, whereas the plain run
    // leaves standard output empty and writes to standard error. The exit status is 2 in both
    // forms.
    EXPECT_EQ(2, unloadable.status);
    const auto error = ParseJson(unloadable.output);
    ASSERT_TRUE(error) << unloadable.output;
    EXPECT_EQ("unloadable", (*error)["result"].text);
    EXPECT_FALSE((*error)["error"].text.empty());
    EXPECT_TRUE((*error)["checks"].items.empty());
}

// ---- the example modules --------------------------------------------------------------------------
struct ExampleCase {
    // Becomes the last part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores.
    const char* name;
    bool installed;  // the example installed with qorreg, or both registries without their keys
};

class ExampleModules : public ::testing::TestWithParam<ExampleCase> {
protected:
    // Clearing first removes what an earlier run may have left behind. If installing fails, the
    // assertion makes GoogleTest skip the test body, but TearDown still runs and clears the
    // registries.
    void SetUp() override {
        ClearRegistries();
        if (GetParam().installed) {
            const ProgramRun run = Qorreg({"install-example"});
            ASSERT_EQ(0, run.status) << run.errors;
        }
    }
    void TearDown() override { ClearRegistries(); }
};

TEST_P(ExampleModules, PassEveryCheck) {
    struct Run {
        std::string type;
        std::string module;
        const std::vector<std::string>* checks;
    };
    // One services module is checked both as a document space and as a scope factory, so --type
    // alone decides which list applies. The same results are expected with empty registries and
    // with the example installed.
    const Run runs[] = {
        {"system", QOR_SAMPLE_FILE, &kSystemChecks},
        {"docspace", QOR_SERVICES_FILE, &kDocSpaceChecks},
        {"scopefactory", QOR_SERVICES_FILE, &kScopeFactoryChecks},
        // By its path as well as by the bare name the binding looks for beside the program.
        {"docspace", (ProgramFolder() / QOR_SERVICES_FILE).string(), &kDocSpaceChecks},
    };
    for (const Run& example : runs) {
        const ProgramRun run = Qorcheck({"--type", example.type, example.module});
        ASSERT_TRUE(run.started);
        EXPECT_EQ(0, run.status) << run.output << run.errors;
        const Checked checked = Parse(run.output);
        EXPECT_EQ(*example.checks, checked.order) << run.output;
        EXPECT_TRUE(checked.failed.empty()) << run.output;
        EXPECT_TRUE(checked.stray.empty()) << run.output;
        EXPECT_EQ(Summary(example.module, example.type, example.checks->size(), 0), checked.summary);
    }
}

INSTANTIATE_TEST_SUITE_P(Registries, ExampleModules,
                         ::testing::Values(ExampleCase{"no_registries", false}, ExampleCase{"example_installed", true}),
                         [](const ::testing::TestParamInfo<ExampleCase>& param) { return param.param.name; });

// ---- the installed modules ------------------------------------------------------------------------
class Installed : public ::testing::Test {
protected:
    void SetUp() override { ClearRegistries(); }
    void TearDown() override { ClearRegistries(); }

    // Returns the last line qorreg prints, which the tests use as the new entry's key. EXPECT_EQ
    // is used because ASSERT_EQ cannot stand in a function that returns a value. With no output
    // the result is empty, and no row will match it.
    static std::string Publish(const std::vector<std::string>& args) {
        const ProgramRun run = Qorreg(Plus({"publish"}, args));
        EXPECT_EQ(0, run.status) << run.errors;
        const std::vector<std::string> lines = Lines(run.output);
        return lines.empty() ? std::string() : lines.back();
    }
    // The table's rows by entry key, each cut into its columns where the header's titles stand.
    using Row = std::map<std::string, std::string>;
    static std::map<std::string, Row> Rows(const std::string& output) {
        std::map<std::string, Row> rows;
        const std::vector<std::string> lines = Lines(output);
        if (lines.empty()) return rows;
        const std::string& header = lines.front();
        const char* const titles[] = {"ENTRY", "REGISTRY", "TYPE", "MODULE", "RESULT", "FIRST FAILURE"};
        std::vector<size_t> starts;
        // Column positions are read from the header on each call, so the tests do not depend on
        // column widths. A title that is not found gives npos, which makes its cell empty in every
        // row.
        for (const char* title : titles) starts.push_back(header.find(title));
        for (size_t l = 1; l < lines.size(); ++l) {
            const std::string& line = lines[l];
            // Keeps only lines that start with a GUID's text: 36 characters, the first dash at
            // index 8, then a space. "5 entries: 5 passed, 0 failed" is too short, and a line
            // starting with "problem: " has a space at index 8, so both are skipped.
            if (line.size() <= 36 || line[8] != '-' || line[36] != ' ') continue;
            Row row;
            for (size_t c = 0; c < starts.size(); ++c) {
                const size_t end = c + 1 < starts.size() ? starts[c + 1] : std::string::npos;
                // A cell runs up to the next title's position, and the last one to the end of the
                // line, so a long failure text is kept whole. A line that ends before a column
                // starts, as it can when there is no failure, gives an empty cell.
                std::string cell = starts[c] < line.size() ? line.substr(starts[c], end == std::string::npos ? end : end - starts[c]) : "";
                while (!cell.empty() && cell.back() == ' ') cell.pop_back();
                row[titles[c]] = cell;
            }
            // Two lines with the same key would leave only the later one, so the size of the
            // result counts distinct entries.
            rows[row["ENTRY"]] = row;
        }
        return rows;
    }
};

TEST_F(Installed, NothingInstalledIsAnEmptyTable) {
    const ProgramRun run = Qorcheck({"--installed"});
    EXPECT_EQ(0, run.status) << run.output << run.errors;
    const std::vector<std::string> lines = Lines(run.output);
    ASSERT_EQ(2u, lines.size()) << run.output;
    // Without rows, each column is as wide as its title, with two spaces between them.
    EXPECT_EQ("ENTRY  REGISTRY  TYPE  MODULE  RESULT  FIRST FAILURE", lines[0]);
    EXPECT_EQ("0 entries: 0 passed, 0 failed", lines[1]);
}

TEST_F(Installed, TheExamplePassesAndAFaultyModuleBesideItIsNamed) {
    ASSERT_EQ(0, Qorreg({"install-example"}).status);
    ProgramRun run = Qorcheck({"--installed"});
    EXPECT_EQ(0, run.status) << run.output << run.errors;
    auto rows = Rows(run.output);
    ASSERT_EQ(5u, rows.size()) << run.output;
    std::string system;
    for (auto& [key, row] : rows) {
        EXPECT_EQ(0u, row["RESULT"].find("passed ")) << run.output;
        EXPECT_EQ("", row["FIRST FAILURE"]);
        if (row["TYPE"] == "system") system = key;
    }
    // Shows that a row of type system was found, and protects the use of its first eight
    // characters below.
    ASSERT_EQ(36u, system.size()) << run.output;
    for (auto& [key, row] : rows) {
        const bool isSystem = key == system;
        EXPECT_EQ(isSystem ? QOR_SAMPLE_FILE : QOR_SERVICES_FILE, row["MODULE"]);
        // The table shortens the registry to the first eight characters of the system's key, while
        // the JSON form checked further down gives the key whole.
        EXPECT_EQ(isSystem ? "manager" : "system " + system.substr(0, 8), row["REGISTRY"]);
    }
    EXPECT_EQ("5 entries: 5 passed, 0 failed", Lines(run.output).back());

    const std::string faulty = Publish({"--system", kExampleSystemId, "--type", "docspace", "--location", Fixture("owner_reference_kept"),
                                        "--id", "d0c5ace0-0000-4000-8000-0000000000ff"});
    ASSERT_EQ(36u, faulty.size());
    run = Qorcheck({"--installed"});
    EXPECT_EQ(1, run.status) << run.output << run.errors;
    rows = Rows(run.output);
    ASSERT_EQ(6u, rows.size()) << run.output;
    for (auto& [key, row] : rows) {
        if (key != faulty) {
            EXPECT_EQ(0u, row["RESULT"].find("passed ")) << run.output;
            continue;
        }
        EXPECT_EQ("docspace", row["TYPE"]);
        EXPECT_EQ(Fixture("owner_reference_kept"), row["MODULE"]);
        // The figures are passed checks out of all: one failure among the 10 of a document space
        // leaves 9.
        EXPECT_EQ("failed 9/10", row["RESULT"]);
        EXPECT_EQ(0u, row["FIRST FAILURE"].find("owner-references: 1 reference on the owner never given back")) << run.output;
    }
    EXPECT_EQ("6 entries: 5 passed, 1 failed", Lines(run.output).back());

    run = Qorcheck({"--installed", "--json"});
    EXPECT_EQ(1, run.status);
    const auto document = ParseJson(run.output);
    ASSERT_TRUE(document) << run.output;
    ASSERT_EQ(6u, (*document)["entries"].items.size());
    EXPECT_EQ(5, (*document)["passed"].number);
    EXPECT_EQ(1, (*document)["failed"].number);
    EXPECT_TRUE((*document)["problems"].items.empty());
    for (const JsonValue& entry : (*document)["entries"].items) {
        const bool isFaulty = entry["entry"].text == faulty;
        EXPECT_EQ(isFaulty ? "failed" : "passed", entry["result"].text) << entry["entry"].text;
        if (isFaulty) {
            EXPECT_EQ(0u, entry["first_failure"].text.find("owner-references: ")) << entry["first_failure"].text;
            EXPECT_EQ("docspace", entry["type"].text);
            EXPECT_EQ(system, entry["registry"].text);
        } else {
            EXPECT_EQ(JsonValue::Null, entry["first_failure"].kind);
        }
    }
}

TEST_F(Installed, EntriesOfEveryKindAreCheckedAsTheirEntriesSay) {
    // A system whose module does not load, and a document space without entry point, in the System
    // Manager's registry; a scope factory there too, checked as one, with its entry's profile.
    const std::string unloadable = Publish({"--type", "system", "--location", Fixture("not_built")});
    const std::string noEntry = Publish({"--type", "docspace", "--location", Fixture("no_entry")});
    const std::string factory = Publish({"--type", "scopefactory", "--location", Fixture("scope_factory"), "--profile", "Fach=1"});
    const ProgramRun run = Qorcheck({"--installed"});
    // Over installed entries the status is 1 even when the failures are modules that do not load
    // or have no entry point, which give 2 when such a module is checked alone.
    EXPECT_EQ(1, run.status) << run.output << run.errors;
    auto rows = Rows(run.output);
    ASSERT_EQ(3u, rows.size()) << run.output;
    EXPECT_EQ("system", rows[unloadable]["TYPE"]);
    EXPECT_EQ("unloadable", rows[unloadable]["RESULT"]);
    EXPECT_EQ(0u, rows[unloadable]["FIRST FAILURE"].find("it does not load: ")) << run.output;
    EXPECT_EQ("no entry point", rows[noEntry]["RESULT"]);
    EXPECT_EQ(0u, rows[noEntry]["FIRST FAILURE"].find("export: ")) << run.output;
    EXPECT_EQ("scopefactory", rows[factory]["TYPE"]);
    EXPECT_EQ("passed 10/10", rows[factory]["RESULT"]);
    // The system that does not load has no registry to list.
    EXPECT_NE(std::string::npos, run.output.find("problem: the registry of system " + unloadable + ": ")) << run.output;
    // The unloadable system counts once as a failed entry, and its unlisted registry is counted
    // apart, so passed and failed still add up to 3.
    EXPECT_EQ("3 entries: 1 passed, 2 failed, 1 registry not listed whole", Lines(run.output).back());
}

// An entry a publisher stopped writing midway: every value but its module's location.
TEST_F(Installed, EntryWithoutModuleIsNamedAsSuch) {
    const std::string key = "5e000000-0000-4000-8000-0000000000aa";
    const std::string path = std::string(QOR_SYSTEM_MANAGER_REGISTRY_KEY) + "\\" + key;
    HKEY entry = nullptr;
    // The key's path is narrow text and goes through the A function, while the values below are
    // OLECHAR text and need the W function.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE,
                                             nullptr, &entry, nullptr));
    const std::pair<const OLECHAR*, const OLECHAR*> values[] = {
        {OLESTR("ServiceObjectID"), OLESTR("5e000000-0000-4000-8000-0000000000aa")},
        {OLESTR("ServiceObjectTypeID"), OLESTR("236b6b11-a096-11d0-88fe-00a024e8a766")},
        {OLESTR("ModuleTypeID"), OLESTR("07a17523-a626-11d0-b11f-0020af27a837")},
        {OLESTR("CharSetEncodingID"), OLESTR("1000")},
    };
    for (const auto& [name, text] : values) {
        // The size is in bytes and includes the terminating null, as REG_SZ data requires. With a
        // two-byte OLECHAR, "1000" gives 2 * (4 + 1) = 10.
        const DWORD bytes = static_cast<DWORD>(sizeof(OLECHAR) * (QorTextLength(text) + 1));
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(entry, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes));
    }
    RegCloseKey(entry);
    const ProgramRun run = Qorcheck({"--installed"});
    EXPECT_EQ(1, run.status) << run.output << run.errors;
    auto rows = Rows(run.output);
    ASSERT_EQ(1u, rows.size()) << run.output;
    EXPECT_EQ("", rows[key]["MODULE"]);
    EXPECT_EQ("unloadable", rows[key]["RESULT"]);
    EXPECT_EQ("it does not load: no module is named (the entry has no ModuleLocation)", rows[key]["FIRST FAILURE"]);
}

// ---- the command line -------------------------------------------------------------------------------
TEST(Qorcheck, HelpAndVersion) {
    ProgramRun run = Qorcheck({"--help"});
    EXPECT_EQ(0, run.status);
    EXPECT_EQ(0u, run.output.find("usage: qorcheck [--type system|docspace|scopefactory|GUID] [--profile TEXT]"));
    EXPECT_NE(std::string::npos, run.output.find("--installed"));
    run = Qorcheck({"--version"});
    EXPECT_EQ(0, run.status);
    EXPECT_EQ(std::string("qorcheck ") + QOR_VERSION_TEXT + "\n", run.output);
}

TEST(Qorcheck, CommandLinesItRefuses) {
    const std::string module = QOR_SERVICES_FILE;
    struct Refused {
        std::vector<std::string> args;
        // A part of the message is enough, so several rows can share a short text such as "is none
        // of".
        const char* says;
    };
    const Refused refused[] = {
        {{}, "no MODULE to check"},
        {{"--type"}, "--type needs a value"},
        {{"--type", "systems", module}, "--type 'systems' is none of system, docspace, scopefactory, nor a GUID's 36-character text"},
        {{"--type", "236b6b11-a096-11d0-88fe-00a024e8a7660", module}, "--type '236b6b11-a096-11d0-88fe-00a024e8a7660' is none of"},
        {{"--type", "{236b6b11-a096-11d0-88fe-00a024e8a766", module}, "is none of"},
        {{"--type", " 236b6b11-a096-11d0-88fe-00a024e8a766", module}, "is none of"},
        {{"--type", "system", "--type", "docspace", module}, "--type is given twice"},
        {{"--profile"}, "--profile needs a value"},
        {{"--timeout", "0", module}, "--timeout '0' is not a whole number of seconds from 1 to 3600"},
        {{"--timeout", "3601", module}, "--timeout '3601' is not"},
        {{"--timeout", "-1", module}, "--timeout '-1' is not"},
        {{"--timeout", "2s", module}, "--timeout '2s' is not"},
        {{"--json", "--json", module}, "--json is given twice"},
        {{module, module}, "unexpected argument"},
        {{"--frobnicate", module}, "unknown option '--frobnicate'"},
        {{"--help", module}, "--help is given with other arguments"},
        {{"--installed", module}, "--installed checks the installed modules: no MODULE is given with it"},
        {{"--installed", "--type", "system"}, "--installed takes each module's type and profile from its entry"},
        {{""}, "MODULE is empty"},
    };
    // Copied to a vector so that a row can be added where the build allows it.
    std::vector<Refused> all(std::begin(refused), std::end(refused));
#if defined(QORCHECK_COMMAND_LINE_BYTES)
    // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is no continuation byte (0x80 to 0xBF), so
    // the text is malformed.
    all.push_back({{"--profile", "\xC3\x28", module}, "--profile is not UTF-8 text"});
#endif
    for (const Refused& one : all) {
        const ProgramRun run = Qorcheck(one.args);
        ASSERT_TRUE(run.started);
        EXPECT_EQ(2, run.status) << one.says;
        // A refusal must leave standard output empty, so that a caller reading results from it
        // gets none. The message and the usage text go to standard error.
        EXPECT_EQ("", run.output) << one.says;
        EXPECT_EQ(0u, run.errors.find("qorcheck: ")) << run.errors;
        EXPECT_NE(std::string::npos, run.errors.find(one.says)) << run.errors;
        EXPECT_NE(std::string::npos, run.errors.find("usage: qorcheck")) << run.errors;
    }
}

TEST(Qorcheck, TypesAndLimitsAsAUserGivesThem) {
    const std::string module = QOR_SERVICES_FILE;
    struct Accepted {
        std::vector<std::string> args;
        const char* checkedAs;
    };
    // Names and GUIDs are accepted in either case, and a GUID also within a pair of braces; a
    // single opening brace is refused in the test above. The timeouts 1 and 3600 are the two ends
    // of the allowed range, matching the refused 0 and 3601. A GUID of a known type is shown by
    // its name in the summary.
    const Accepted accepted[] = {
        {{"--type", "DocSpace", module}, "docspace"},
        {{"--type", "SCOPEFACTORY", module}, "scopefactory"},
        {{"--type", "236B6B11-A096-11D0-88FE-00A024E8A766", module}, "docspace"},
        {{"--type", "{236b6b14-a096-11d0-88fe-00a024e8a766}", module}, "scopefactory"},
        {{"--timeout", "1", module}, "docspace"},
        {{"--timeout", "3600", module}, "docspace"},
    };
    for (const Accepted& one : accepted) {
        const ProgramRun run = Qorcheck(one.args);
        EXPECT_EQ(0, run.status) << run.output << run.errors;
        EXPECT_NE(std::string::npos, Parse(run.output).summary.find(module + " as " + one.checkedAs + ": ")) << run.output;
    }
    // A type of no name is checked with the checks every module keeps; the example module serves
    // no such type, and its entry says so.
    const ProgramRun other = Qorcheck({"--type", "236b6b15-a096-11d0-88fe-00a024e8a766", module});
    EXPECT_EQ(1, other.status);
    const Checked checked = Parse(other.output);
    // The expected lines are those of a document space, nine common checks and "properties", which
    // agrees with the "10 checks" below. Having no name, the type appears in the summary as its
    // GUID.
    EXPECT_EQ(kDocSpaceChecks, checked.order);
    EXPECT_EQ(0u, checked.summary.find(module + " as 236b6b15-a096-11d0-88fe-00a024e8a766: 10 checks, ")) << checked.summary;
}

}  // namespace
