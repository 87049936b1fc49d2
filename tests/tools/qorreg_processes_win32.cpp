/*
 * Runs qorreg as a child with CreateProcessW, its output and errors going straight into files
 * through inherited handles. If the command line, a file or the process cannot be made, the
 * process handle stays empty, Started() is false, Kill does nothing and Finish returns a
 * default-made run. Otherwise Finish waits, takes the exit code and reads the files back; the
 * destructor kills and finishes a process still unfinished, so that its own files are removed too.
 */
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "command_line_win32.h"
#include "kernel_handle_win32.h"
#include "qor/platform.h"
#include "qorreg_harness.h"
#include "qorreg_processes.h"

namespace qorregtest {

namespace {

std::atomic<int> counter{0};

// The C runtime's text mode writes "\r\n" for every "\n".
std::string TakeFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // Windows does not remove a file this stream still holds open, so it is closed first.
    in.close();
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    std::string raw = text.str(), out;
    for (size_t i = 0; i < raw.size(); ++i) {
        // Drops a '\r' just when '\n' follows: "a\r\nb\rc" becomes "a\nb\rc".
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
        out += raw[i];
    }
    return out;
}

qorreg::KernelHandle OutputFile(const std::filesystem::path& file, SECURITY_ATTRIBUTES* inheritable) {
    return qorreg::Owned(CreateFileW(file.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, inheritable, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
}

}  // namespace

struct QorregProcess::Handle {
    qorreg::KernelHandle process;
    bool finished = false;
    std::filesystem::path output, errors;
    bool ownOutput = true;
};

QorregProcess::QorregProcess(const std::vector<std::string>& args, const std::string& outputTo)
    : handle_(std::make_unique<Handle>()) {
    const std::string stem = "qorreg-process-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
    handle_->output = std::filesystem::temp_directory_path() / (stem + ".out");
    if (!outputTo.empty()) {
        handle_->output = std::filesystem::path(std::u8string(outputTo.begin(), outputTo.end()));
        handle_->ownOutput = false;
    }
    handle_->errors = std::filesystem::temp_directory_path() / (stem + ".err");
    qor::Utf16 command;
    if (!qorreg::CommandLine((qortest::ProgramFolder() / QOR_REG_FILE).wstring(), args, command)) return;
    // TRUE makes the handles inheritable; without it the child could not use them as its standard
    // output and error.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const qorreg::KernelHandle output = OutputFile(handle_->output, &inheritable);
    const qorreg::KernelHandle errors = OutputFile(handle_->errors, &inheritable);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = output.Get();
    startup.hStdError = errors.Get();
    PROCESS_INFORMATION process{};
    if (output && errors && CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        // CreateProcessW hands over two handles; the thread's is not needed past this block, the
        // process's is kept for the wait and the exit code.
        const qorreg::KernelHandle thread(process.hThread);
        handle_->process.Reset(process.hProcess);
    }
}

QorregProcess::~QorregProcess() {
    if (Started() && !handle_->finished) {
        Kill();
        Finish();
    }
}

bool QorregProcess::Started() const { return static_cast<bool>(handle_->process); }

void QorregProcess::Kill() {
    // The exit code of a killed process is therefore 1, with nothing to tell it from a plain
    // failure.
    if (Started() && !handle_->finished) TerminateProcess(handle_->process.Get(), 1);
}

qortest::ProgramRun QorregProcess::Finish() {
    qortest::ProgramRun run;
    if (!Started() || handle_->finished) return run;
    WaitForSingleObject(handle_->process.Get(), INFINITE);
    handle_->finished = true;
    DWORD code = 0;
    GetExitCodeProcess(handle_->process.Get(), &code);
    run.started = true;
    run.status = static_cast<int>(code);
    // A file named by the caller is neither read nor removed here.
    if (handle_->ownOutput) run.output = TakeFile(handle_->output);
    run.errors = TakeFile(handle_->errors);
    return run;
}

}  // namespace qorregtest
