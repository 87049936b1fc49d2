// Processes and the loader's reasons natively: posix_spawn of the running program, a pipe,
// signals, dlerror.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "process.h"

// Passed to posix_spawn so that the child runs with this process's environment.
extern char** environ;

namespace qorcheck {

namespace {

// Standard output until BecomeCheckingProcess replaces it with a private duplicate.
int reportDescriptor = STDOUT_FILENO;

// readlink cuts a long path short without an error and adds no terminator. A result that fills the
// buffer may thus be incomplete and is read again at twice the size: a path of exactly 256 bytes
// is retried with 512. Empty means the link could not be read.
std::string ProgramPath() {
    std::string path(256, '\0');
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
        if (n < 0) return {};
        if (static_cast<size_t>(n) < path.size()) {
            path.resize(static_cast<size_t>(n));
            return path;
        }
        path.resize(path.size() * 2);
    }
}

class PosixChild final : public ChildProcess {
public:
    PosixChild(pid_t pid, int readEnd) : pid_(pid), readEnd_(readEnd) {}
    // A child not yet waited for is killed and reaped, so dropping the object leaves neither a
    // running process nor a zombie.
    ~PosixChild() override {
        if (!waited_) {
            Kill();
            Wait();
        }
        close(readEnd_);
    }

    long Read(char* buffer, size_t size) override {
        for (;;) {
            const ssize_t n = read(readEnd_, buffer, size);
            if (n >= 0) return static_cast<long>(n);
            // A signal restarts the read; any other error is reported as 0, the same as the end of
            // the output.
            if (errno != EINTR) return 0;
        }
    }

    void Kill() override {
        // Once the child is reaped its pid may belong to another process, so no signal is sent
        // after that.
        if (!waited_) kill(pid_, SIGKILL);
    }

    ProcessEnd Wait() override {
        if (!waited_) {
            while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
            }
            // The status is kept, since a process can be reaped just once; a second Wait describes
            // the same end again.
            waited_ = true;
        }
        ProcessEnd end;
        if (WIFEXITED(status_)) {
            end.exitedNormally = WEXITSTATUS(status_) == 0;
            end.description = "exited with status " + std::to_string(WEXITSTATUS(status_));
        } else if (WIFSIGNALED(status_)) {
            const int signal = WTERMSIG(status_);
            const char* name = strsignal(signal);
            end.description = "was killed by signal " + std::to_string(signal) + (name != nullptr ? std::string(" (") + name + ")" : "");
        } else {
            end.description = "ended in a way the system does not say";
        }
        return end;
    }

private:
    pid_t pid_;
    int readEnd_;
    int status_ = 0;
    bool waited_ = false;
};

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::vector<std::string>& args, std::string& error) {
    const std::string program = ProgramPath();
    if (program.empty()) {
        error = "the path of this program cannot be read";
        return nullptr;
    }
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of words, so words must not change until the spawn is done.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    int ends[2];
    // Close-on-exec keeps both original descriptors out of the child. The copy that dup2 makes on
    // standard output does not inherit the flag, so that one stays open.
    if (pipe2(ends, O_CLOEXEC) != 0) {
        error = std::string("no pipe: ") + std::strerror(errno);
        return nullptr;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    pid_t pid = -1;
    // posix_spawn returns the error number itself, so the message below is made from that value
    // and not from errno.
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While this process held a write end, Read would never see the end of the output, even after
    // the child had gone.
    close(ends[1]);
    if (spawned != 0) {
        close(ends[0]);
        error = std::string("it cannot start itself: ") + std::strerror(spawned);
        return nullptr;
    }
    return std::make_unique<PosixChild>(pid, ends[0]);
}

void BecomeCheckingProcess() {
    // A checker that went away leaves nothing to report to; its reports then simply fail.
    signal(SIGPIPE, SIG_IGN);
    // The duplicate is numbered 3 or higher to stay clear of the standard streams, and is closed
    // on exec so that a program the module starts does not hold the pipe open. If this fails,
    // reports stay on standard output.
    const int report = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (report < 0) return;
    reportDescriptor = report;
    // Must follow the duplication: this overwrites the descriptor that led to the pipe.
    dup2(STDERR_FILENO, STDOUT_FILENO);
}

void WriteReport(std::string_view line) {
    std::string whole(line);
    whole += '\n';
    size_t done = 0;
    // Text and newline go out together, usually in one write; the loop finishes a partial one. On
    // an error the rest of the line is dropped.
    while (done < whole.size()) {
        const ssize_t n = write(reportDescriptor, whole.data() + done, whole.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

std::string LoaderReason() {
    const char* reason = dlerror();
    return reason != nullptr ? reason : "the loader gives no reason (the name is no file name it can use)";
}

std::string MissingExportReason(HMODULE library) {
    // Clears any earlier error, so that the message read below belongs to this lookup.
    dlerror();
    // dlsym on a library handle also searches the libraries it depends on, so a hit here does not
    // prove that the module itself exports the name.
    if (dlsym(library, QOR_GETSERVICEOBJECT_NAME) != nullptr) {
        return "QOR_GetServiceObject is found only in a library it depends on, not among its own exports";
    }
    const char* reason = dlerror();
    return reason != nullptr ? reason : "it has no export QOR_GetServiceObject";
}

std::string RegistryStoreProblem() {
    // The first call asks for the length alone. The buffer gets one more character for the
    // terminator, which the last resize cuts off again.
    const DWORD length = QorRegistryStoreProblem(nullptr, 0);
    if (length == 0) return {};
    std::string text(length + 1, '\0');
    QorRegistryStoreProblem(text.data(), static_cast<DWORD>(text.size()));
    text.resize(length);
    return text;
}

}  // namespace qorcheck
