// qorprobe, the real program, against installations made with qorreg: its whole output and its
// exit status for each scenario of the table, compared with the expected output of that
// scenario (expected/<name>.txt).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qor/qor.h"
#include "registry_tree.h"
#include "run_program.h"

namespace {

using namespace qortest;
using Command = std::vector<std::string>;

constexpr char kExampleSystemId[] = "07a17521-a626-11d0-b11f-0020af27a837";
constexpr char kMissingModule[] = "qor-no-such-module";

// ---- the installations, as qorreg makes them --------------------------------------------------
Command System(const char* module, const char* profile = nullptr) {
    Command c{"publish", "--type", "system", "--location", module, "--id", kExampleSystemId};
    if (profile != nullptr) c.insert(c.end(), {"--profile", profile});
    return c;
}
Command DocSpace(int n, const char* module = QOR_SERVICES_FILE) {
    char id[40];
    std::snprintf(id, sizeof id, "d0c5ace0-0000-4000-8000-%012d", n);
    return {"publish", "--system", kExampleSystemId, "--type", "docspace", "--location", module, "--id", id};
}
Command ScopeFactory() {
    return {"publish", "--system", kExampleSystemId, "--type", "scopefactory", "--location", QOR_SERVICES_FILE, "--id",
            "827e66d0-5239-11d1-8587-00a024506a3e"};
}
// A document space in the System Manager's registry: an entry of another type than a system.
Command DocSpaceOfTheManager() { return {"publish", "--type", "docspace", "--location", QOR_SERVICES_FILE}; }

// The example system with n document spaces and, unless told otherwise, its scope factory.
std::vector<Command> SystemWith(int docSpaces, bool scopeFactory = true) {
    std::vector<Command> commands{System(QOR_SAMPLE_FILE)};
    for (int n = 1; n <= docSpaces; ++n) commands.push_back(DocSpace(n));
    if (scopeFactory) commands.push_back(ScopeFactory());
    return commands;
}

template <typename... More>
std::vector<Command> Plus(std::vector<Command> commands, More... more) {
    (commands.push_back(more), ...);
    return commands;
}

struct Scenario {
    const char* name;  // and the file of its expected output
    std::vector<Command> install;
    bool passes;
    // A subkey of the System Object's registry, after every entry, whose name is too long for an
    // entry key: reading it fails, so an enumeration stops there with what it found.
    bool unreadableLastEntry = false;
};

const Scenario kScenarios[] = {
    {"example", {{"install-example"}}, true},
    {"no_system_no_key_path", {}, false},
    {"no_system_entry", {DocSpaceOfTheManager()}, false},
    {"system_module_missing", {System(kMissingModule)}, false},
    {"no_docspace_no_key_path", {System(QOR_SAMPLE_FILE)}, false},
    {"no_docspace_entry", SystemWith(0), false},
    {"docspace_module_missing", Plus(SystemWith(0), DocSpace(1, kMissingModule)), false},
    {"one_docspace", SystemWith(1), true},
    {"nine_docspaces", SystemWith(9), true},
    {"ten_docspaces", SystemWith(10), true},
    {"eleven_docspaces", SystemWith(11), true},
    {"no_scope_factory", SystemWith(2, false), true},
    {"docspace_read_fails", SystemWith(2), false, true},
    {"system_refuses_iqorsystem", {System(QOR_PROBE_FIXTURE_FILE, "refuse-system")}, false},
    {"oiid_prefix_fails", {System(QOR_PROBE_FIXTURE_FILE, "fail-oiid-prefix")}, false},
    {"update_flag_fails", {System(QOR_PROBE_FIXTURE_FILE, "fail-update-flag")}, false},
    {"display_name_fails_undescribed", {System(QOR_PROBE_FIXTURE_FILE, "fail-display-name no-descriptions")}, false},
    {"batch_with_a_gap", {System(QOR_PROBE_FIXTURE_FILE, "batch-with-gap")}, false},
    {"batch_not_nulled", {System(QOR_PROBE_FIXTURE_FILE, "batch-not-nulled")}, false},
    {"object_text_fails", {System(QOR_PROBE_FIXTURE_FILE, "fail-object-text")}, false},
};

void PrintTo(const Scenario& scenario, std::ostream* os) { *os << scenario.name; }

std::string ExpectedOutput(const char* name) {
    std::ifstream in(ProgramFolder() / "probe-expected" / (std::string(name) + ".txt"), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The last line of the output that holds mark, or empty.
std::string LastLineWith(const std::vector<std::string>& lines, const std::string& mark) {
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        if (line->find(mark) != std::string::npos) return *line;
    }
    return {};
}

class Probe : public ::testing::TestWithParam<Scenario> {
protected:
    // Both registries start without their key paths; under Wine they are the machine's, shared
    // with the other tests that hold the same locks.
    void SetUp() override { ClearRegistries(); }
    void TearDown() override { ClearRegistries(); }

    static void ClearRegistries() {
        ASSERT_EQ(ERROR_SUCCESS, DeleteRegistryTree(HKEY_LOCAL_MACHINE, QOR_SYSTEM_MANAGER_REGISTRY_KEY));
        ASSERT_EQ(ERROR_SUCCESS, DeleteRegistryTree(HKEY_LOCAL_MACHINE, QOR_SYSTEM_OBJECT_REGISTRY_KEY));
    }

    static void Install(const Scenario& scenario) {
        for (const Command& command : scenario.install) {
            const ProgramRun run = RunProgram(ProgramFolder() / QOR_REG_FILE, command, StdoutTo::Pipe, StderrTo::Capture);
            ASSERT_TRUE(run.started);
            ASSERT_EQ(0, run.status) << "qorreg " << ::testing::PrintToString(command) << "\n" << run.errors;
        }
        if (scenario.unreadableLastEntry) {
            const std::string path = std::string(QOR_SYSTEM_OBJECT_REGISTRY_KEY) + "\\" + std::string(60, 'z');
            HKEY key = nullptr;
            ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                                     KEY_READ | KEY_WRITE, nullptr, &key, nullptr));
            RegCloseKey(key);
        }
    }
};

TEST_P(Probe, PrintsTheExpectedOutputAndExitStatus) {
    const Scenario& scenario = GetParam();
    ASSERT_NO_FATAL_FAILURE(Install(scenario));
    const ProgramRun run = RunProgram(ProgramFolder() / QOR_PROBE_FILE, {});
    ASSERT_TRUE(run.started);
    EXPECT_EQ(scenario.passes ? 0 : kExitStatusMinusOne, run.status);
    EXPECT_EQ(ExpectedOutput(scenario.name), run.output);

    // Whatever the way out, every reference the probe was handed went back: the System Manager,
    // and the system when one was connected, end at 0.
    const auto lines = Lines(run.output);
    EXPECT_NE(std::string::npos, LastLineWith(lines, "CqorSystemManager::IUnknown::Release(").find("(1 to 0)"));
    EXPECT_EQ(std::string::npos, run.output.find("stray element")) << "an element no batch reported was touched";
    for (const char* system : {"CqorSystemObject::IUnknown::Release(", "FixtureSystem::Release("}) {
        const std::string last = LastLineWith(lines, system);
        if (!last.empty()) {
            EXPECT_NE(std::string::npos, last.find("(1 to 0)")) << last;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Installations, Probe, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& row) { return std::string(row.param.name); });

// Against the example system every value read back is the one expected, and the output is the
// same in call order whether it goes to a pipe or to a file.
TEST(ProbeOfTheExample, ReadsBackEveryValueAndWritesInCallOrderToAPipeAndAFile) {
    ASSERT_EQ(ERROR_SUCCESS, DeleteRegistryTree(HKEY_LOCAL_MACHINE, QOR_SYSTEM_MANAGER_REGISTRY_KEY));
    ASSERT_EQ(ERROR_SUCCESS, DeleteRegistryTree(HKEY_LOCAL_MACHINE, QOR_SYSTEM_OBJECT_REGISTRY_KEY));
    const ProgramRun install = RunProgram(ProgramFolder() / QOR_REG_FILE, {"install-example"});
    ASSERT_EQ(0, install.status) << install.output;

    for (const StdoutTo to : {StdoutTo::Pipe, StdoutTo::File}) {
        SCOPED_TRACE(to == StdoutTo::Pipe ? "to a pipe" : "to a file");
        const ProgramRun run = RunProgram(ProgramFolder() / QOR_PROBE_FILE, {}, to);
        ASSERT_EQ(0, run.status) << run.output;
        EXPECT_EQ(ExpectedOutput("example"), run.output);

        const auto lines = Lines(run.output);
        int compared = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string retrieved = "***> Retrieved = <";
            if (lines[i].rfind(retrieved, 0) != 0) continue;
            ASSERT_LT(i + 1, lines.size());
            const std::string actual = "***> Actual =    <";
            ASSERT_EQ(0u, lines[i + 1].rfind(actual, 0)) << lines[i + 1];
            EXPECT_EQ(lines[i + 1].substr(actual.size()), lines[i].substr(retrieved.size()));
            ++compared;
        }
        EXPECT_EQ(9, compared);  // eight OIID rows and the OIID prefix
        EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "System->GetPropValBooleanById(qorProp_UpdateFlag) = <0>"));
        EXPECT_NE(lines.end(),
                  std::find(lines.begin(), lines.end(), "System->GetPropValStringById(Display Name) = <Varno System Object>"));
    }
    ASSERT_EQ(ERROR_SUCCESS, DeleteRegistryTree(HKEY_LOCAL_MACHINE, QOR_SYSTEM_MANAGER_REGISTRY_KEY));
    ASSERT_EQ(ERROR_SUCCESS, DeleteRegistryTree(HKEY_LOCAL_MACHINE, QOR_SYSTEM_OBJECT_REGISTRY_KEY));
}

// With arguments the probe runs nothing: --help and --version answer on standard output, anything
// else is refused with the usage on standard error.
TEST(ProbeCommandLine, AnswersHelpAndVersionAndRefusesEverythingElse) {
    const struct {
        std::vector<std::string> args;
        int status;
        const char* outputStart;  // null: no output at all
        const char* errorsHold;   // null: nothing on standard error
    } cases[] = {
        {{"--help"}, 0, "usage: qorprobe [--help | --version]\n", nullptr},
        {{"-h"}, 0, "usage: qorprobe [--help | --version]\n", nullptr},
        {{"--version"}, 0, "qorprobe " QOR_VERSION_TEXT "\n", nullptr},
        {{"--HELP"}, 2, nullptr, "unknown option '--HELP'"},
        {{"--versions"}, 2, nullptr, "unknown option '--versions'"},
        {{"extra"}, 2, nullptr, "unexpected argument 'extra'"},
        {{"--help", "extra"}, 2, nullptr, "unexpected argument 'extra'"},
        {{"--version", "--help"}, 2, nullptr, "unexpected argument '--help'"},
        {{""}, 2, nullptr, "unexpected argument ''"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const ProgramRun run = RunProgram(ProgramFolder() / QOR_PROBE_FILE, c.args, StdoutTo::Pipe, StderrTo::Capture);
        ASSERT_TRUE(run.started);
        EXPECT_EQ(c.status, run.status);
        if (c.outputStart != nullptr) {
            EXPECT_EQ(0u, run.output.rfind(c.outputStart, 0)) << run.output;
        } else {
            EXPECT_EQ("", run.output);
        }
        EXPECT_EQ(std::string::npos, run.output.find("Debug:")) << "the probe ran";
        if (c.errorsHold != nullptr) {
            EXPECT_NE(std::string::npos, run.errors.find(c.errorsHold)) << run.errors;
            EXPECT_NE(std::string::npos, run.errors.find("usage: qorprobe")) << run.errors;
        } else {
            EXPECT_EQ("", run.errors);
        }
    }
}

}  // namespace
