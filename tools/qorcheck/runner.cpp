/*
 * Starts child processes, reads their report lines against a deadline and turns them into a
 * module's verdicts or a registry's entries. ReadReport serves both jobs: a LineReader thread
 * queues the child's lines, and the caller's thread takes them off and hands them to a handler, so
 * the handlers' state needs no lock. Wait then tells how the process ended, which words the
 * failure when no done line came. CheckModule keeps the index of the next check and starts another
 * child from there when one breaks off; ListSystemRegistry makes a single attempt.
 */
#include "runner.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "checks.h"
#include "process.h"
#include "report_line.h"

namespace qorcheck {

namespace {

using Clock = std::chrono::steady_clock;

// The lines a process writes, read on a thread of their own so that the checker can wait for
// the next one with a time limit.
class LineReader {
public:
    // ReadAll may run before this constructor returns, so thread_ has to stay the last member: the
    // lock, the queue and the flag it uses are then already built.
    explicit LineReader(ChildProcess& child) : child_(child), thread_([this] { ReadAll(); }) {}
    ~LineReader() { thread_.join(); }  // the process has ended or was ended: its pipe is at its end
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    enum Status { Line, End, Late };
    // Queued lines go out first, even when the deadline has passed or the child has ended. End
    // comes only once the queue is empty, and Late means that neither a line nor the end was there
    // in time.
    Status Next(std::string& line, Clock::time_point deadline) {
        std::unique_lock<std::mutex> held(lock_);
        if (!ready_.wait_until(held, deadline, [this] { return !lines_.empty() || ended_; })) return Late;
        if (lines_.empty()) return End;
        line = std::move(lines_.front());
        lines_.pop_front();
        return Line;
    }

private:
    void ReadAll() {
        std::string pending;
        char buffer[4096];
        for (;;) {
            const long n = child_.Read(buffer, sizeof buffer);
            // A last piece without a newline is dropped, so a line cut short by a crash is not
            // taken for a whole event.
            if (n <= 0) break;
            pending.append(buffer, static_cast<size_t>(n));
            size_t newline;
            // One read may bring several lines or part of one; what follows the last newline waits
            // in pending for the next read.
            while ((newline = pending.find('\n')) != std::string::npos) {
                std::string line = pending.substr(0, newline);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                pending.erase(0, newline + 1);
                std::lock_guard<std::mutex> held(lock_);
                lines_.push_back(std::move(line));
                ready_.notify_one();
            }
        }
        std::lock_guard<std::mutex> held(lock_);
        ended_ = true;
        ready_.notify_one();
    }

    ChildProcess& child_;
    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<std::string> lines_;
    bool ended_ = false;
    std::thread thread_;
};

// Reads a child's report lines until its output ends, handing each to handle, which may move
// the deadline on. False when no line came by the deadline: the child is then ended.
template <typename Handle>
bool ReadReport(ChildProcess& child, Clock::time_point& deadline, Handle&& handle) {
    LineReader reader(child);
    for (;;) {
        std::string line;
        // The deadline is read again in each round, so a change made by handle counts from the
        // next wait.
        const LineReader::Status status = reader.Next(line, deadline);
        if (status == LineReader::Late) {
            // Has to come before the return: the reader's destructor joins a thread that may be
            // blocked in Read until the child's output ends.
            child.Kill();
            return false;
        }
        if (status == LineReader::End) return true;
        handle(SplitReportLine(line));
    }
}

std::string Seconds(int seconds) { return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds"); }

// from is the index of the first check the child is to run. A missing profile leaves --profile
// out, which keeps it apart from an empty one.
std::vector<std::string> CheckingArguments(const std::string& module, const Target& target, size_t from) {
    std::vector<std::string> args{kCheckingProcessArgument, "--type", GuidText(target.type), "--id", GuidText(target.id)};
    if (target.hasProfile) {
        args.push_back("--profile");
        args.push_back(Utf16ToUtf8(target.profile));
    }
    args.insert(args.end(), {"--from", std::to_string(from), module});
    return args;
}

}  // namespace

size_t ModuleReport::Failed() const {
    size_t failed = 0;
    for (const CheckResult& result : results) failed += result.passed ? 0 : 1;
    return failed;
}

std::string ModuleReport::FirstFailure() const {
    if (!unloadable.empty()) return "it does not load: " + unloadable;
    for (const CheckResult& result : results) {
        if (!result.passed) return result.name + ": " + result.failure;
    }
    return {};
}

ModuleReport CheckModule(const std::string& module, const Target& target, int timeoutSeconds) {
    ModuleReport report;
    report.module = module;
    report.target = target;
    if (module.empty()) {
        report.unloadable = "no module is named (the entry has no ModuleLocation)";
        return report;
    }
    // A check is known by its index in this list, also in --from, so the child has to number its
    // checks in the same order.
    std::vector<std::string> names;
    for (const CheckDefinition* check : ChecksFor(target.Which())) names.push_back(check->name);
    std::vector<CheckResult> results(names.size());
    // Tells a check that has been dealt with from one never reached. A skipped check is set here
    // too, but its name in results is cleared.
    std::vector<bool> reported(names.size(), false);
    const auto limit = std::chrono::seconds(timeoutSeconds);

    auto record = [&](size_t index, bool passed, std::string failure) {
        results[index] = {names[index], passed, std::move(failure)};
        reported[index] = true;
    };
    // names.size() means no such check, the same value current holds between checks.
    auto indexOf = [&](const std::string& name) -> size_t {
        for (size_t i = 0; i < names.size(); ++i) {
            if (names[i] == name) return i;
        }
        return names.size();
    };

    size_t next = 0;
    while (next < names.size()) {
        std::string error;
        std::unique_ptr<ChildProcess> child = ChildProcess::Start(CheckingArguments(module, target, next), error);
        if (!child) {
            for (size_t i = next; i < names.size(); ++i) record(i, false, "not checked: " + error);
            break;
        }
        size_t current = names.size();  // the check the process is in, none yet
        std::string call = "loading the module";
        bool finished = false;
        Clock::time_point deadline = Clock::now() + limit;
        const bool late = !ReadReport(*child, deadline, [&](const ReportLine& event) {
            if (event.word == "begin") {
                current = indexOf(event.rest);
                call = "the check's first call";
                // Only begin renews the limit, so all calls of one check share one span. The span
                // set before reading covers the child's start and the module's loading.
                deadline = Clock::now() + limit;
            } else if (event.word == "call") {
                call = event.rest;
            } else if (event.word == "pass" || event.word == "fail" || event.word == "skip") {
                // The rest is split once more: in "fail NAME WHY", NAME gives the index and WHY,
                // blanks included, the failure text.
                const ReportLine verdict = SplitReportLine(event.rest);
                const size_t index = indexOf(verdict.word);
                if (index == names.size()) return;
                if (event.word == "skip") {
                    reported[index] = true;
                    results[index].name.clear();  // does not apply: left out
                } else {
                    record(index, event.word == "pass", verdict.rest);
                }
                // Only a reported failure of check 0 sets this. A crash or hang in check 0 is
                // recorded further down, and a new child goes on with check 1.
                if (index == 0 && event.word == "fail") report.noEntryPoint = true;
                if (index + 1 > next) next = index + 1;
                current = names.size();
            } else if (event.word == "unloadable") {
                report.unloadable = event.rest;
            } else if (event.word == "done") {
                finished = true;
            }
        });
        const ProcessEnd end = child->Wait();
        // Ends the loop but not the method: verdicts recorded so far still reach the report.
        if (!report.unloadable.empty() || report.noEntryPoint) break;
        if (finished) {
            next = names.size();
            break;
        }
        const std::string how = late ? "did not return within " + Seconds(timeoutSeconds) + " (the process checking it was ended)"
                                     : "did not return: the process checking it " + end.description;
        if (current == names.size()) {
            // Between checks: in the module's loading, before the first check began.
            if (next == 0 || !reported[next - 1]) {
                report.unloadable = "loading it " + how;
                break;
            }
            record(next, false, "the process checking it ended before the check began: it " + end.description);
            ++next;
            continue;
        }
        // Example: the child passes checks 0 and 1, begins 2 and crashes. Check 2 fails with the
        // last call announced, next becomes 3 and the new child gets --from 3, so the check that
        // crashed is not run again.
        record(current, false, call + " " + how);
        next = current + 1;
    }
    // Going by index keeps the list's order, whatever order the verdicts came in.
    for (size_t i = 0; i < names.size(); ++i) {
        if (reported[i] && !results[i].name.empty()) report.results.push_back(results[i]);
    }
    return report;
}

// problem is tested as well as set, so it has to come in empty. Entries read before a failure are
// returned along with the problem.
std::vector<ListedEntry> ListSystemRegistry(const GUID& id, int timeoutSeconds, std::string& problem) {
    std::vector<ListedEntry> entries;
    std::string error;
    std::unique_ptr<ChildProcess> child = ChildProcess::Start({kListingProcessArgument, GuidText(id)}, error);
    if (!child) {
        problem = error;
        return entries;
    }
    std::string call = "starting";
    bool finished = false;
    // One limit for the whole listing: the handler does not move the deadline.
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
    const bool late = !ReadReport(*child, deadline, [&](const ReportLine& event) {
        if (event.word == "call") {
            call = event.rest;
        } else if (event.word == "entry") {
            ListedEntry entry;
            if (ParseEntryLine(event.rest, entry)) entries.push_back(std::move(entry));
        } else if (event.word == "unlisted") {
            problem = event.rest;
        } else if (event.word == "done") {
            finished = true;
        }
    });
    const ProcessEnd end = child->Wait();
    // A reason the process gave itself is kept in preference to how it ended.
    if (problem.empty() && !finished) {
        problem = late ? call + " did not return within " + Seconds(timeoutSeconds)
                       : call + " did not return: the process listing it " + end.description;
    }
    return entries;
}

}  // namespace qorcheck
