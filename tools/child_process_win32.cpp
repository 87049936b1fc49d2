/*
 * Runs a second copy of the running program and reads its standard error through an anonymous
 * pipe. Start quotes the arguments into one command line, gives the child its three standard
 * handles and keeps the process and the pipe's read end in Handle. ReadLine polls that pipe and
 * cuts what it collects in pending_ into lines. Wait has no time limit, so a child that may hang
 * must be stopped with Kill first.
 */
#include <cstdio>
#include <utility>

#include "child_process.h"
#include "command_line_win32.h"
#include "kernel_handle_win32.h"
#include "qor/platform.h"
#include "text.h"

namespace qorreg {

namespace {

// One argument of a command line, quoted so that the C runtime's parser gives it back whole.
Utf16 QuotedArgument(const Utf16& arg) {
    // Quoting every argument, needed or not, keeps spaces inside it and lets an empty one arrive
    // as an empty argument.
    Utf16 out = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : arg) {
        // Backslashes are held back until the next character shows whether they must be doubled:
        // a\b stays as it is, while one backslash before a quote becomes three and then the quote.
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped.
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, L'\\');
    return out + L"\"";
}

}  // namespace

bool CommandLine(const Utf16& program, const std::vector<std::string>& args, Utf16& out) {
    out = QuotedArgument(program);
    for (const std::string& arg : args) {
        Utf16 wide;
        if (!Utf8ToUtf16(arg, wide)) return false;
        out += L" " + QuotedArgument(wide);
    }
    return true;
}

struct ChildProcess::Handle {
    KernelHandle process;
    KernelHandle errors;  // the read end of the child's standard error
    bool ended = false;
};

ChildProcess::ChildProcess() : handle_(std::make_unique<Handle>()) {}

ChildProcess::~ChildProcess() {
    if (handle_->process && !handle_->ended) {
        // TerminateProcess only asks for the end and returns; Wait stays until the process is
        // gone.
        Kill();
        Wait();
    }
}

bool ChildProcess::Start(const std::vector<std::string>& args, std::string& problem) {
    std::wstring self(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    // A path too long for the buffer is cut off and reported with the buffer's full size, so that
    // length counts as failure.
    if (length == 0 || length >= self.size()) {
        problem = "this program's own file cannot be found (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    self.resize(length);
    Utf16 command;
    if (!CommandLine(self, args, command)) {
        problem = "an argument for it is not UTF-8 text";
        return false;
    }

    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    // Reads GetLastError when called, so it must come straight after the call that failed.
    const auto fail = [&problem](const char* what) {
        problem = std::string(what) + " (error " + std::to_string(GetLastError()) + ")";
        return false;
    };
    KernelHandle readEnd, writeEnd;
    if (!CreatePipe(readEnd.Put(), writeEnd.Put(), &inheritable, 0)) return fail("no pipe for its messages");
    // The pipe was made with both ends inheritable; only the write end is for the child.
    SetHandleInformation(readEnd.Get(), HANDLE_FLAG_INHERIT, 0);
    const KernelHandle input =
        Owned(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr));
    // This process's own standard output, handed on: whatever the checking process writes there
    // goes where this process's output goes.
    KernelHandle output;
    const HANDLE ownOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    if (ownOutput != nullptr && ownOutput != INVALID_HANDLE_VALUE &&
        !DuplicateHandle(GetCurrentProcess(), ownOutput, GetCurrentProcess(), output.Put(), 0, TRUE, DUPLICATE_SAME_ACCESS)) {
        // Without a usable standard output the child is still started, with an empty handle in its
        // place.
        output.Reset();
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // Without this flag the three handles below are ignored.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.Get();
    startup.hStdOutput = output.Get();
    startup.hStdError = writeEnd.Get();
    PROCESS_INFORMATION process{};
    // The program is found from the quoted first word of the command line. CreateProcessW may
    // write into that buffer, so it has to be a modifiable string; handle inheritance must be on
    // for the standard handles to arrive.
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        return fail("it does not start");
    }
    // The child holds its own copies of the handles given to it: the pipe ends when the child's
    // copy is closed.
    const KernelHandle thread(process.hThread);
    handle_->process.Reset(process.hProcess);
    handle_->errors = std::move(readEnd);
    return true;
}

bool ChildProcess::NextLine(std::string& line) {
    const size_t end = pending_.find('\n');
    if (end == std::string::npos) return false;
    line = pending_.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    pending_.erase(0, end + 1);
    return true;
}

ChildProcess::Read ChildProcess::ReadLine(std::string& line, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        if (NextLine(line)) return Read::Line;
        if (!handle_->errors) {
            if (pending_.empty()) return Read::Ended;
            line = std::move(pending_);
            pending_.clear();
            return Read::Line;
        }
        DWORD available = 0;
        // Asking first how much is there keeps ReadFile from blocking past the deadline, as it
        // would on an empty pipe.
        if (!PeekNamedPipe(handle_->errors.Get(), nullptr, 0, nullptr, &available, nullptr)) {
            // Every write end is closed: the child has ended.
            handle_->errors.Reset();
            continue;
        }
        if (available == 0) {
            // The deadline is looked at only when the pipe is empty, so output already waiting is
            // read even with a patience of zero.
            if (std::chrono::steady_clock::now() >= deadline) return Read::TimedOut;
            Sleep(5);
            continue;
        }
        char buffer[4096];
        DWORD n = 0;
        if (!ReadFile(handle_->errors.Get(), buffer, available < sizeof buffer ? available : sizeof buffer, &n, nullptr) || n == 0) {
            handle_->errors.Reset();
            continue;
        }
        pending_.append(buffer, n);
    }
}

void ChildProcess::Kill() {
    // A child stopped here ends with code 1, which Wait reports as "exit status 1".
    if (handle_->process && !handle_->ended) TerminateProcess(handle_->process.Get(), 1);
}

std::string ChildProcess::Wait() {
    if (!handle_->process) return "it did not start";
    WaitForSingleObject(handle_->process.Get(), INFINITE);
    handle_->ended = true;
    DWORD code = 0;
    // Asked only after the wait: a process still running would give a placeholder code instead of
    // its own.
    GetExitCodeProcess(handle_->process.Get(), &code);
    if (code == 0) return {};
    // Codes with both high bits set are the exceptions that ended it (0xC0000005, an access violation).
    if ((code & 0xC0000000u) == 0xC0000000u) {
        char text[32];
        std::snprintf(text, sizeof text, "exception 0x%08lX", static_cast<unsigned long>(code));
        return text;
    }
    // A code with only the top bit set also comes here: 0x80000003 reads "exit status 2147483651".
    return "exit status " + std::to_string(code);
}

}  // namespace qorreg
