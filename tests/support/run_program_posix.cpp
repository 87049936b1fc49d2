/*
 * Spawns a child whose standard output, and standard error if asked, are redirected by file
 * actions, then gathers its output and exit status. The order matters: a pipe is drained before
 * the wait, since a child blocked on a full pipe would never exit, while files are read after the
 * child has ended.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "run_program.h"

extern char** environ;

namespace qortest {

const int kExitStatusMinusOne = 255;

// The link names the running executable, whatever the current folder is.
std::filesystem::path ProgramFolder() { return std::filesystem::read_symlink("/proc/self/exe").parent_path(); }

namespace {

// Waits again when a signal interrupts it. A child that exits with 3 gives 3, one killed by signal
// 9 gives 137, and a failed wait gives -1.
int WaitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

// The process number keeps test programs that run at once apart; later runs in one process reuse
// the name, and O_TRUNC clears what was there.
std::filesystem::path OutputFile(const char* stream) {
    return std::filesystem::temp_directory_path() /
           ("qortest-" + std::string(stream) + "-" + std::to_string(getpid()) + ".txt");
}

std::string TakeFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    return text.str();
}

}  // namespace

ProgramRun RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args, StdoutTo to,
                      StderrTo errors) {
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of words, which must stay unchanged until the spawn.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    ProgramRun run;
    int pipeEnds[2] = {-1, -1};
    const std::filesystem::path file = OutputFile("stdout");
    const std::filesystem::path errorFile = OutputFile("stderr");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (to == StdoutTo::Pipe) {
        if (pipe(pipeEnds) != 0) return run;
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
        // Once descriptor 1 is the writing end, the child needs neither original.
        posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
        posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    if (errors == StderrTo::Capture) {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    pid_t pid = -1;
    // An error comes back as the result, not through errno. The path is used as given, with no
    // search of PATH.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);

    if (to == StdoutTo::Pipe) {
        // The parent's own writing end has to go first, or the read below would never see the end
        // of the output.
        close(pipeEnds[1]);
        if (spawned == 0) {
            char buffer[4096];
            for (;;) {
                const ssize_t n = read(pipeEnds[0], buffer, sizeof buffer);
                if (n > 0) run.output.append(buffer, static_cast<size_t>(n));
                else if (n == 0 || errno != EINTR) break;
            }
        }
        close(pipeEnds[0]);
    }
    if (spawned != 0) return run;
    run.started = true;
    run.status = WaitFor(pid);
    if (to == StdoutTo::File) run.output = TakeFile(file);
    if (errors == StderrTo::Capture) run.errors = TakeFile(errorFile);
    return run;
}

}  // namespace qortest
