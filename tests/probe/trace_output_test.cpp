// qorprobe against the example system, with the libraries' trace lines moved by QOR_TRACE: its own
// output stays on standard output as it is, and the lines of both libraries it loads (qormgr and
// qorsample) go where the variable says, in call order. The default is the transcript of
// expected/example.txt, which the probe's own test compares.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qor/qor.h"
#include "registry_tree.h"
#include "run_program.h"
#include "trace_variable.h"

namespace {

using namespace qortest;

constexpr char kSuccessLine[] = "-->SUCCESSFULLY COMPLETED IntegrationExample<--\n";

std::string ExpectedTranscript() {
    std::ifstream in(ProgramFolder() / "probe-expected" / "example.txt", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool IsTraceLine(const std::string& line) { return line.find("Debug: Call to ") != std::string::npos; }

// The whole lines of text, each with its "\n", that are (or are not) trace lines.
std::string LinesWhere(const std::string& text, bool traceLines) {
    std::string out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (IsTraceLine(line) == traceLines) out += line + "\n";
    }
    return out;
}

// Text without the lines that begin with prefix, and how many there were.
std::string Without(const std::string& text, const std::string& prefix, int* count) {
    std::string out;
    *count = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(prefix, 0) == 0) ++*count;
        else out += line + "\n";
    }
    return out;
}

class ProbeTrace : public ::testing::Test {
protected:
    void SetUp() override {
        ClearRegistries();
        // qorreg's own lines are not the probe's: the variable is set for the probe alone.
        const TraceVariable unset(nullptr);
        const ProgramRun install =
            RunProgram(ProgramFolder() / QOR_REG_FILE, {"install-example"}, StdoutTo::Pipe, StderrTo::Capture);
        ASSERT_TRUE(install.started);
        ASSERT_EQ(0, install.status) << install.errors;
        ASSERT_FALSE(expected_.empty());
        ASSERT_FALSE(expectedTrace_.empty());
    }
    void TearDown() override { ClearRegistries(); }
    static void ClearRegistries() {
        ASSERT_EQ(ERROR_SUCCESS, DeleteRegistryTree(HKEY_LOCAL_MACHINE, QOR_SYSTEM_MANAGER_REGISTRY_KEY));
        ASSERT_EQ(ERROR_SUCCESS, DeleteRegistryTree(HKEY_LOCAL_MACHINE, QOR_SYSTEM_OBJECT_REGISTRY_KEY));
    }

    static ProgramRun Probe(const std::string& choice) {
        const TraceVariable variable(choice.c_str());
        return RunProgram(ProgramFolder() / QOR_PROBE_FILE, {}, StdoutTo::Pipe, StderrTo::Capture);
    }

    const std::string expected_ = ExpectedTranscript();
    const std::string expectedTrace_ = LinesWhere(expected_, true);
    const std::string expectedOwn_ = LinesWhere(expected_, false);
};

TEST_F(ProbeTrace, OffPrintsNoTraceLineAndKeepsTheProbesOwnOutput) {
    for (const char* choice : {"off", "OFF"}) {
        SCOPED_TRACE(choice);
        const ProgramRun run = Probe(choice);
        ASSERT_TRUE(run.started);
        EXPECT_EQ(0, run.status);
        EXPECT_EQ(expectedOwn_, run.output);
        EXPECT_EQ("", LinesWhere(run.output, true));
        EXPECT_EQ("", run.errors);
        EXPECT_TRUE(EndsWith(run.output, kSuccessLine)) << run.output;
    }
}

TEST_F(ProbeTrace, StderrTakesTheTraceLinesAloneInCallOrder) {
    for (const char* choice : {"stderr", "StdErr"}) {
        SCOPED_TRACE(choice);
        const ProgramRun run = Probe(choice);
        ASSERT_TRUE(run.started);
        EXPECT_EQ(0, run.status);
        EXPECT_EQ(expectedOwn_, run.output);
        EXPECT_EQ(expectedTrace_, run.errors);
    }
}

// Appended: what the file held stays, and a second run's lines follow the first's.
TEST_F(ProbeTrace, AFileGetsTheTraceLinesInOrderAppended) {
    const TraceFile file("probe");
    file.Write("a line from before\n");
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        const ProgramRun run = Probe(file.Choice());
        ASSERT_TRUE(run.started);
        EXPECT_EQ(0, run.status);
        EXPECT_EQ(expectedOwn_, run.output);
        EXPECT_EQ("", run.errors);
    }
    EXPECT_EQ("a line from before\n" + expectedTrace_ + expectedTrace_, file.Read());
}

// An unknown value keeps the default, transcript and all, and each library that traces (qormgr
// and qorsample) says so on standard error once.
TEST_F(ProbeTrace, AnUnknownValueKeepsTheDefaultAndIsReportedOncePerLibrary) {
    const ProgramRun run = Probe("verbose");
    ASSERT_TRUE(run.started);
    EXPECT_EQ(0, run.status);
    EXPECT_EQ(expected_, run.output);
    const std::string notice =
        "qor: QOR_TRACE=\"verbose\" names no place for trace lines (stdout, stderr, off or file:PATH); they go to standard output\n";
    EXPECT_EQ(notice + notice, run.errors);
}

// A file that cannot be opened: each library says so once, and its lines go to standard error,
// still off standard output.
TEST_F(ProbeTrace, AFileThatCannotBeOpenedSendsTheLinesToStandardError) {
    const TraceFile missingFolder("missing-folder");
    const std::string path = missingFolder.Path() + "/trace.txt";
    const ProgramRun run = Probe("file:" + path);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(0, run.status);
    EXPECT_EQ(expectedOwn_, run.output);
    int notices = 0;
    EXPECT_EQ(expectedTrace_, Without(run.errors, "qor: QOR_TRACE: cannot append to \"" + path + "\"", &notices));
    EXPECT_EQ(2, notices);
    EXPECT_FALSE(missingFolder.Exists());
}

// The program's own choice travels in its environment: a program it starts inherits it.
TEST_F(ProbeTrace, AProgramStartedAfterTheCallInheritsTheChoice) {
    const TraceVariable variable(nullptr);
    ASSERT_EQ(S_OK, qorSetTraceOutput("stderr"));
    const ProgramRun run = RunProgram(ProgramFolder() / QOR_PROBE_FILE, {}, StdoutTo::Pipe, StderrTo::Capture);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(0, run.status);
    EXPECT_EQ(expectedOwn_, run.output);
    EXPECT_EQ(expectedTrace_, run.errors);
}

}  // namespace
