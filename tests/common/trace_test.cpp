// Trace lines as the operating system receives them: each line in one write of its own, after
// whatever the client's output on the same stream left in its buffer, whatever buffering the
// stream has. (The Windows C runtime's stream on a character device, which writes a line one
// character at a time, cannot be caught write by write; the benchmarks show its cost.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "message_stdout.h"
#include "trace.h"

namespace {

using qortest::MessageStdout;

std::string WithoutCarriageReturns(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

std::vector<std::string> Normalized(const std::vector<std::string>& writes) {
    std::vector<std::string> out;
    for (const auto& w : writes) out.push_back(WithoutCarriageReturns(w));
    return out;
}

std::string Joined(const std::vector<std::string>& writes) {
    std::string all;
    for (const auto& w : writes) all += w;
    return all;
}

bool IsOneWrite(const std::vector<std::string>& writes, const std::string& line) {
    return std::find(writes.begin(), writes.end(), line) != writes.end();
}

// The stream goes back to full buffering, as it is on a pipe or a file, for the rest of the run.
struct Buffering {
    explicit Buffering(int mode) { std::setvbuf(stdout, nullptr, mode, BUFSIZ); }
    ~Buffering() { std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ); }
};

TEST(TraceLines, ReachTheSystemWholeAfterTheClientsOutput) {
    const struct {
        const char* name;
        int mode;
    } cases[] = {
        {"fully buffered, as on a pipe or a file", _IOFBF},
        {"line buffered, as on a terminal natively", _IOLBF},
        {"unbuffered", _IONBF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> writes;
        {
            const Buffering buffering(c.mode);
            MessageStdout caught;
            ASSERT_TRUE(caught.Ok());
            std::fputs("client one;", stdout);
            qor::Trace("\tDebug: line A\n");
            std::printf("client %s;", "two");
            qor::TraceF("\tDebug: line %d\n", 2);
            std::fputs("client three\n", stdout);
            writes = Normalized(caught.Finish());
        }
        EXPECT_EQ("client one;\tDebug: line A\nclient two;\tDebug: line 2\nclient three\n", Joined(writes));
        EXPECT_TRUE(IsOneWrite(writes, "\tDebug: line A\n")) << testing::PrintToString(writes);
        EXPECT_TRUE(IsOneWrite(writes, "\tDebug: line 2\n")) << testing::PrintToString(writes);
    }
}

// No other thread's line or client output comes into the middle of a line.
TEST(TraceLines, StayWholeWhenThreadsTraceAtOnce) {
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::vector<std::string> writes;
    {
        MessageStdout caught;
        ASSERT_TRUE(caught.Ok());
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t] {
                for (int i = 0; i < kLines; ++i) {
                    qor::TraceF("\tDebug: thread %d line %d of the threads' trace\n", t, i);
                    if (i % 10 == 0) std::fputs("client output between the lines\n", stdout);
                }
            });
        }
        for (auto& thread : threads) thread.join();
        writes = Normalized(caught.Finish());
    }
    int lines = 0;
    for (const auto& w : writes) {
        if (w.rfind("\tDebug: thread ", 0) != 0) continue;
        ++lines;
        EXPECT_EQ(1, std::count(w.begin(), w.end(), '\n')) << w;
        EXPECT_NE(std::string::npos, w.find(" of the threads' trace\n")) << w;
    }
    EXPECT_EQ(kThreads * kLines, lines);
}

}  // namespace
