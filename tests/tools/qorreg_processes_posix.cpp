/*
 * Runs qorreg as a child process with posix_spawn and collects what it leaves behind. The
 * constructor picks the output files and spawns, Finish reaps the child and turns its wait status
 * and files into a ProgramRun, and the destructor kills and reaps a child nobody finished, so no
 * zombie stays. The finished flag guards the process id: once waitpid has reaped it, the system
 * may give that number to another process, and Kill must not signal it.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "qorreg_harness.h"
#include "qorreg_processes.h"

extern char** environ;

namespace qorregtest {

namespace {

std::atomic<int> counter{0};

std::string TakeFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    return text.str();
}

}  // namespace

struct QorregProcess::Handle {
    pid_t pid = -1;
    bool finished = false;
    std::filesystem::path output, errors;
    bool ownOutput = true;
};

QorregProcess::QorregProcess(const std::vector<std::string>& args, const std::string& outputTo)
    : handle_(std::make_unique<Handle>()) {
    // The process id separates test programs running at once, the counter the objects within one
    // of them.
    const std::string stem = "qorreg-process-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
    handle_->output = std::filesystem::temp_directory_path() / (stem + ".out");
    if (!outputTo.empty()) {
        handle_->output = std::filesystem::path(std::u8string(outputTo.begin(), outputTo.end()));
        handle_->ownOutput = false;
    }
    handle_->errors = std::filesystem::temp_directory_path() / (stem + ".err");
    std::vector<std::string> words{BuiltFile(QOR_REG_FILE)};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of words, so words must not change until the spawn is done.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, handle_->output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, handle_->errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // On failure the id is set back to -1, on which Started() relies.
    if (posix_spawn(&handle_->pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) handle_->pid = -1;
    posix_spawn_file_actions_destroy(&actions);
}

QorregProcess::~QorregProcess() {
    if (Started() && !handle_->finished) {
        Kill();
        Finish();
    }
}

bool QorregProcess::Started() const { return handle_->pid > 0; }

void QorregProcess::Kill() {
    if (Started() && !handle_->finished) kill(handle_->pid, SIGKILL);
}

qortest::ProgramRun QorregProcess::Finish() {
    qortest::ProgramRun run;
    if (!Started() || handle_->finished) return run;
    int status = 0;
    // A signal to the test itself can break off the wait, which is then begun again.
    while (waitpid(handle_->pid, &status, 0) < 0 && errno == EINTR) {
    }
    handle_->finished = true;
    run.started = true;
    // A child killed with SIGKILL, signal 9, gives 128 + 9 = 137.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    if (handle_->ownOutput) run.output = TakeFile(handle_->output);
    run.errors = TakeFile(handle_->errors);
    return run;
}

}  // namespace qorregtest
