#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "qor/platform.h"
#include "qorreg_harness.h"
#include "qorreg_processes.h"

namespace qorregtest {

namespace {

std::atomic<int> counter{0};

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
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, L'\\');
    return out + L"\"";
}

// The C runtime's text mode writes "\r\n" for every "\n".
std::string TakeFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    in.close();
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    std::string raw = text.str(), out;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
        out += raw[i];
    }
    return out;
}

HANDLE OutputFile(const std::filesystem::path& file, SECURITY_ATTRIBUTES* inheritable) {
    return CreateFileW(file.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, inheritable, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

struct QorregProcess::Handle {
    HANDLE process = nullptr;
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
    std::wstring command = Quoted(Wide(BuiltFile(QOR_REG_FILE)));
    for (const std::string& arg : args) command += L" " + Quoted(Wide(arg));
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE output = OutputFile(handle_->output, &inheritable);
    const HANDLE errors = OutputFile(handle_->errors, &inheritable);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = output;
    startup.hStdError = errors;
    PROCESS_INFORMATION process{};
    if (output != INVALID_HANDLE_VALUE && errors != INVALID_HANDLE_VALUE &&
        CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        CloseHandle(process.hThread);
        handle_->process = process.hProcess;
    }
    if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
    if (errors != INVALID_HANDLE_VALUE) CloseHandle(errors);
}

QorregProcess::~QorregProcess() {
    if (Started() && !handle_->finished) {
        Kill();
        Finish();
    }
    if (handle_->process != nullptr) CloseHandle(handle_->process);
}

bool QorregProcess::Started() const { return handle_->process != nullptr; }

void QorregProcess::Kill() {
    if (Started() && !handle_->finished) TerminateProcess(handle_->process, 1);
}

qortest::ProgramRun QorregProcess::Finish() {
    qortest::ProgramRun run;
    if (!Started() || handle_->finished) return run;
    WaitForSingleObject(handle_->process, INFINITE);
    handle_->finished = true;
    DWORD code = 0;
    GetExitCodeProcess(handle_->process, &code);
    run.started = true;
    run.status = static_cast<int>(code);
    if (handle_->ownOutput) run.output = TakeFile(handle_->output);
    run.errors = TakeFile(handle_->errors);
    return run;
}

}  // namespace qorregtest
