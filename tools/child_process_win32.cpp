#include <cstdio>

#include "child_process.h"
#include "qor/platform.h"

namespace qorreg {

namespace {

std::wstring Wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

// One argument of a command line, quoted so that the C runtime's parser gives it back whole.
std::wstring Quoted(const std::wstring& arg) {
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : arg) {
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

void CloseIfOpen(HANDLE& handle) {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    handle = nullptr;
}

}  // namespace

struct ChildProcess::Handle {
    HANDLE process = nullptr;
    HANDLE errors = nullptr;  // the read end of the child's standard error
    bool ended = false;
};

ChildProcess::ChildProcess() : handle_(std::make_unique<Handle>()) {}

ChildProcess::~ChildProcess() {
    if (handle_->process != nullptr && !handle_->ended) {
        Kill();
        Wait();
    }
    CloseIfOpen(handle_->process);
    CloseIfOpen(handle_->errors);
}

bool ChildProcess::Start(const std::vector<std::string>& args, std::string& problem) {
    std::wstring self(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    if (length == 0 || length >= self.size()) {
        problem = "this program's own file cannot be found (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    self.resize(length);
    std::wstring command = Quoted(self);
    for (const std::string& arg : args) command += L" " + Quoted(Wide(arg));

    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr, input = nullptr, output = nullptr;
    const auto fail = [&](const char* what) {
        problem = std::string(what) + " (error " + std::to_string(GetLastError()) + ")";
        CloseIfOpen(readEnd);
        CloseIfOpen(writeEnd);
        CloseIfOpen(input);
        CloseIfOpen(output);
        return false;
    };
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) return fail("no pipe for its messages");
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr);
    // This process's own standard output, handed on: the libraries' trace lines go there.
    const HANDLE ownOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    if (ownOutput != nullptr && ownOutput != INVALID_HANDLE_VALUE &&
        !DuplicateHandle(GetCurrentProcess(), ownOutput, GetCurrentProcess(), &output, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
        output = nullptr;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        return fail("it does not start");
    }
    CloseHandle(process.hThread);
    // The child holds its own copies now: the pipe ends when the child's copy is closed.
    CloseIfOpen(writeEnd);
    CloseIfOpen(input);
    CloseIfOpen(output);
    handle_->process = process.hProcess;
    handle_->errors = readEnd;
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
        if (handle_->errors == nullptr) {
            if (pending_.empty()) return Read::Ended;
            line = std::move(pending_);
            pending_.clear();
            return Read::Line;
        }
        DWORD available = 0;
        if (!PeekNamedPipe(handle_->errors, nullptr, 0, nullptr, &available, nullptr)) {
            // Every write end is closed: the child has ended.
            CloseIfOpen(handle_->errors);
            continue;
        }
        if (available == 0) {
            if (std::chrono::steady_clock::now() >= deadline) return Read::TimedOut;
            Sleep(5);
            continue;
        }
        char buffer[4096];
        DWORD n = 0;
        if (!ReadFile(handle_->errors, buffer, available < sizeof buffer ? available : sizeof buffer, &n, nullptr) || n == 0) {
            CloseIfOpen(handle_->errors);
            continue;
        }
        pending_.append(buffer, n);
    }
}

void ChildProcess::Kill() {
    if (handle_->process != nullptr && !handle_->ended) TerminateProcess(handle_->process, 1);
}

std::string ChildProcess::Wait() {
    if (handle_->process == nullptr) return "it did not start";
    WaitForSingleObject(handle_->process, INFINITE);
    handle_->ended = true;
    DWORD code = 0;
    GetExitCodeProcess(handle_->process, &code);
    if (code == 0) return {};
    // Codes with both high bits set are the exceptions that ended it (0xC0000005, an access violation).
    if ((code & 0xC0000000u) == 0xC0000000u) {
        char text[32];
        std::snprintf(text, sizeof text, "exception 0x%08lX", static_cast<unsigned long>(code));
        return text;
    }
    return "exit status " + std::to_string(code);
}

}  // namespace qorreg
