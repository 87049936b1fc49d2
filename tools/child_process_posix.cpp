/*
 * Runs a second copy of the running program and reads its standard error through a pipe, using
 * /proc and posix_spawn. Start makes the pipe and keeps its read end and the process id in Handle;
 * ReadLine gathers bytes in pending_ and hands them out a line at a time. Read to Ended or call
 * Kill before Wait, which has no time limit: a child blocked on a full pipe would not end.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include "child_process.h"
#include "descriptor_posix.h"

extern char** environ;

namespace qorreg {

struct ChildProcess::Handle {
    pid_t pid = -1;
    Descriptor errors;  // the read end of the child's standard error
    // Set once Wait has collected the child: its pid may then belong to another process, which
    // Kill must not hit.
    bool ended = false;
};

ChildProcess::ChildProcess() : handle_(std::make_unique<Handle>()) {}

ChildProcess::~ChildProcess() {
    if (handle_->pid > 0 && !handle_->ended) {
        // SIGKILL alone leaves a zombie; Wait collects it.
        Kill();
        Wait();
    }
}

bool ChildProcess::Start(const std::vector<std::string>& args, std::string& problem) {
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        problem = std::string("this program's own file cannot be found: ") + std::strerror(errno);
        return false;
    }
    self[length] = '\0';
    int ends[2];
    // Close-on-exec keeps both ends out of the child, except for the copy that dup2 makes as its
    // standard error.
    if (pipe2(ends, O_CLOEXEC) != 0) {
        problem = std::strerror(errno);
        return false;
    }
    Descriptor readEnd(ends[0]), writeEnd(ends[1]);
    std::vector<std::string> words{self};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into words, so words must not change until posix_spawn has returned.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.Get(), STDERR_FILENO);
    const int spawned = posix_spawn(&handle_->pid, self, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The child holds its own copy now: the pipe ends when the child's copy is closed.
    writeEnd.Reset();
    // posix_spawn returns its error number instead of setting errno.
    if (spawned != 0) {
        handle_->pid = -1;
        problem = std::strerror(spawned);
        return false;
    }
    handle_->errors = std::move(readEnd);
    return true;
}

bool ChildProcess::NextLine(std::string& line) {
    const size_t end = pending_.find('\n');
    if (end == std::string::npos) return false;
    line = pending_.substr(0, end);
    pending_.erase(0, end + 1);
    return true;
}

ChildProcess::Read ChildProcess::ReadLine(std::string& line, std::chrono::milliseconds patience) {
    // The deadline covers the whole call: bytes that complete no line do not extend it, and after
    // TimedOut they stay in pending_ for the next call.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        if (NextLine(line)) return Read::Line;
        if (!handle_->errors) {
            // Text after the last newline still counts as a line; the call after that gives Ended.
            if (pending_.empty()) return Read::Ended;
            line = std::move(pending_);
            pending_.clear();
            return Read::Line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return Read::TimedOut;
        pollfd wait{handle_->errors.Get(), POLLIN, 0};
        const int ready = poll(&wait, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) return Read::TimedOut;
        char buffer[4096];
        const ssize_t n = ready < 0 ? -1 : read(handle_->errors.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n > 0) {
            pending_.append(buffer, static_cast<size_t>(n));
            continue;
        }
        // End of file or a read error: with the pipe closed, the next pass hands out what is left
        // in pending_.
        handle_->errors.Reset();
    }
}

void ChildProcess::Kill() {
    if (handle_->pid > 0 && !handle_->ended) kill(handle_->pid, SIGKILL);
}

std::string ChildProcess::Wait() {
    if (handle_->pid <= 0) return "it did not start";
    int status = 0;
    while (waitpid(handle_->pid, &status, 0) < 0) {
        if (errno != EINTR) return std::strerror(errno);
    }
    handle_->ended = true;
    if (WIFEXITED(status)) return WEXITSTATUS(status) == 0 ? std::string() : "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        const char* name = strsignal(WTERMSIG(status));
        return "signal " + std::to_string(WTERMSIG(status)) + (name != nullptr ? std::string(" (") + name + ")" : std::string());
    }
    return "an unknown end";
}

}  // namespace qorreg
