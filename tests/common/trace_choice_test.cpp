// Where a library's trace lines go, as the process's QOR_TRACE names it: read at the library's
// first line and again after each change announced to the process, which moves the very next line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "message_stdout.h"
#include "trace.h"
#include "trace_variable.h"

namespace {

using qor::TraceTarget;
using qortest::TraceFile;
using qortest::TraceVariable;

std::string Joined(const std::vector<std::string>& writes) {
    std::string all;
    for (const auto& w : writes) all += w;
    all.erase(std::remove(all.begin(), all.end(), '\r'), all.end());
    return all;
}

TEST(TraceChoice, TheVariablesTextNamesOnePlace) {
    const struct {
        const char* text;
        TraceTarget target;
        const char* path;
    } cases[] = {
        {nullptr, TraceTarget::StandardOutput, nullptr},
        {"", TraceTarget::StandardOutput, nullptr},
        {"stdout", TraceTarget::StandardOutput, nullptr},
        {"STDOUT", TraceTarget::StandardOutput, nullptr},
        {"stderr", TraceTarget::StandardError, nullptr},
        {"StdErr", TraceTarget::StandardError, nullptr},
        {"off", TraceTarget::Off, nullptr},
        {"OFF", TraceTarget::Off, nullptr},
        {"file:trace.txt", TraceTarget::File, "trace.txt"},
        {"FILE:/var/tmp/Trace Lines.txt", TraceTarget::File, "/var/tmp/Trace Lines.txt"},
        {"File:C:\\Temp\\trace.txt", TraceTarget::File, "C:\\Temp\\trace.txt"},
        {"file:file:x", TraceTarget::File, "file:x"},
        {"file:", TraceTarget::Unknown, nullptr},
        {"file", TraceTarget::Unknown, nullptr},
        {"files:x", TraceTarget::Unknown, nullptr},
        {"stdout ", TraceTarget::Unknown, nullptr},
        {" off", TraceTarget::Unknown, nullptr},
        {"of", TraceTarget::Unknown, nullptr},
        {"offf", TraceTarget::Unknown, nullptr},
        {"stdouts", TraceTarget::Unknown, nullptr},
        {"stdio", TraceTarget::Unknown, nullptr},
        {"1", TraceTarget::Unknown, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(unset)");
        const qor::TraceChoice choice = qor::ParseTraceChoice(c.text);
        EXPECT_EQ(c.target, choice.target);
        if (c.path != nullptr) {
            ASSERT_NE(nullptr, choice.path);
            EXPECT_STREQ(c.path, choice.path);
        } else {
            EXPECT_EQ(nullptr, choice.path);
        }
    }
}

// Each line goes where the choice is at that line: standard output (unset, "stdout"), nowhere
// ("off"), or appended to a file, after what the file held; lines to one file keep their order
// across a spell at another file, and the program's own output stays where it is.
TEST(TraceChoice, EachLineGoesWhereTheChoiceIsAtThatLine) {
    const TraceFile first("first"), second("second");
    first.Write("an earlier line\n");
    std::vector<std::string> writes;
    {
        const TraceVariable variable(nullptr);
        qortest::MessageStdout caught;
        ASSERT_TRUE(caught.Ok());
        std::fputs("client one\n", stdout);
        qor::Trace("\tDebug: unset: standard output\n");
        TraceVariable::Set("off");
        qor::Trace("\tDebug: off: nowhere\n");
        std::fputs("client two\n", stdout);
        TraceVariable::Set(first.Choice().c_str());
        qor::Trace("\tDebug: first 1\n");
        qor::TraceF("\tDebug: first %d\n", 2);
        TraceVariable::Set(second.Choice().c_str());
        qor::Trace("\tDebug: second 1\n");
        std::fputs("client three\n", stdout);
        TraceVariable::Set(first.Choice().c_str());
        qor::Trace("\tDebug: first 3\n");
        TraceVariable::Set("Stdout");
        qor::Trace("\tDebug: back on standard output\n");
        writes = caught.Finish();
    }
    EXPECT_EQ("client one\n\tDebug: unset: standard output\nclient two\nclient three\n\tDebug: back on standard output\n",
              Joined(writes));
    EXPECT_EQ("an earlier line\n\tDebug: first 1\n\tDebug: first 2\n\tDebug: first 3\n", first.Read());
    EXPECT_EQ("\tDebug: second 1\n", second.Read());
}

// The variable is read again only when a change is announced: a line costs no search of the
// environment.
TEST(TraceChoice, TheVariableIsReadAgainWhenAChangeIsAnnounced) {
    std::vector<std::string> writes;
    {
        const TraceVariable variable("off");
        qortest::MessageStdout caught;
        ASSERT_TRUE(caught.Ok());
        qor::Trace("\tDebug: off\n");
        QorSetEnvironmentVariable("QOR_TRACE", "stdout");
        qor::Trace("\tDebug: still off: the change is not announced\n");
        qor::NoteTraceChoiceChanged();
        qor::Trace("\tDebug: announced: standard output\n");
        writes = caught.Finish();
    }
    EXPECT_EQ("\tDebug: announced: standard output\n", Joined(writes));
}

// Threads tracing to one file at once: every line lands whole, none lost.
TEST(TraceChoice, LinesOfThreadsAtOnceLandWholeInTheFile) {
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    const TraceFile file("threads");
    {
        const TraceVariable variable(file.Choice().c_str());
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t] {
                for (int i = 0; i < kLines; ++i) qor::TraceF("\tDebug: thread %d line %d of the threads' trace\n", t, i);
            });
        }
        for (auto& thread : threads) thread.join();
    }
    const std::string text = file.Read();
    std::vector<int> next(kThreads, 0);
    size_t at = 0;
    int lines = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        ASSERT_NE(std::string::npos, end);
        const std::string line = text.substr(at, end - at);
        int t = -1, i = -1;
        ASSERT_EQ(2, std::sscanf(line.c_str(), "\tDebug: thread %d line %d", &t, &i)) << line;
        ASSERT_TRUE(t >= 0 && t < kThreads) << line;
        EXPECT_EQ("\tDebug: thread " + std::to_string(t) + " line " + std::to_string(i) + " of the threads' trace", line);
        EXPECT_EQ(next[static_cast<size_t>(t)]++, i);  // each thread's lines in its order
        ++lines;
        at = end + 1;
    }
    EXPECT_EQ(kThreads * kLines, lines);
}

// A file that cannot be opened keeps the lines off standard output: they go to standard error.
TEST(TraceChoice, AFileThatCannotBeOpenedKeepsTheLinesOffStandardOutput) {
    const TraceFile missingFolder("missing-folder");
    const std::string nowhere = "file:" + missingFolder.Path() + "/trace.txt";
    std::vector<std::string> writes;
    {
        const TraceVariable variable(nowhere.c_str());
        qortest::MessageStdout caught;
        ASSERT_TRUE(caught.Ok());
        std::fputs("client\n", stdout);
        qor::Trace("\tDebug: not on standard output\n");
        writes = caught.Finish();
    }
    EXPECT_EQ("client\n", Joined(writes));
    EXPECT_FALSE(missingFolder.Exists());
}

}  // namespace
