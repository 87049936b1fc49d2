/*
 * Runs another program and hands back its exit status and captured output. RunProgram joins the
 * quoted arguments into one UTF-16 command line and gives the child a pipe or a temporary file as
 * standard output and, on request, a file for standard error. A pipe is drained before the wait,
 * while files are read and removed only after the child has ended. When the output cannot be set
 * up or the child cannot be created, the run comes back without started being set.
 */
#include <fstream>
#include <sstream>

#include "qor/object.h"
#include "run_program.h"

namespace qortest {

const int kExitStatusMinusOne = -1;  // 0xFFFFFFFF

std::filesystem::path ProgramFolder() {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::filesystem::path(std::wstring(path, n)).parent_path();
}

namespace {

// One argument of a command line, quoted so that the C runtime's parser gives it back whole.
std::string Quoted(const std::string& arg) {
    // Backslashes are held back until the next character shows whether they stand before a quote.
    // For a\"b one is pending at the quote, so three are written and then the quote.
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped.
        out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, '\\');
    return out + "\"";
}

// The C runtime's text mode writes "\r\n" for every "\n".
std::string WithoutCarriageReturns(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A '\r' that no '\n' follows is kept, so "\r\r\n" comes out as "\r\n".
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

// A kernel object's handle, closed by the kit's owner; the failed open's INVALID_HANDLE_VALUE is
// held but never closed.
struct KernelHandleTraits {
    using Handle = HANDLE;
    static HANDLE Empty() noexcept { return nullptr; }
    static void Close(HANDLE handle) noexcept {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};
using Handle = qor::UniqueHandle<KernelHandleTraits>;

std::filesystem::path OutputFile(const char* stream) {
    // The process number keeps programs running at once apart. Calls within one process share the
    // names, so they must not overlap.
    return std::filesystem::temp_directory_path() /
           ("qortest-" + std::string(stream) + "-" + std::to_string(GetCurrentProcessId()) + ".txt");
}

HANDLE CreateOutputFile(const std::filesystem::path& file, SECURITY_ATTRIBUTES* inheritable) {
    return CreateFileW(file.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, inheritable, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string TakeFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // Windows refuses to remove a file that this stream still holds open.
    in.close();
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    return text.str();
}

// The command line as UTF-16, so that the program's wide command line holds the arguments'
// characters whatever the code page.
std::wstring Wide(const std::string& utf8) {
    // MultiByteToWideChar treats a length of zero as an error.
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

}  // namespace

ProgramRun RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args, StdoutTo to,
                      StderrTo errors) {
    const std::u8string programText = program.u8string();
    std::wstring command = Wide(Quoted(std::string(programText.begin(), programText.end())));
    for (const std::string& arg : args) command += L" " + Wide(Quoted(arg));

    ProgramRun run;
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle readEnd, writeEnd, errorEnd;
    const std::filesystem::path file = OutputFile("stdout");
    const std::filesystem::path errorFile = OutputFile("stderr");
    if (to == StdoutTo::Pipe) {
        if (!CreatePipe(readEnd.Put(), writeEnd.Put(), &inheritable, 0)) return run;
        // The child inherits every inheritable handle, and only the write end is meant for it.
        SetHandleInformation(readEnd.Get(), HANDLE_FLAG_INHERIT, 0);
    } else {
        writeEnd.Reset(CreateOutputFile(file, &inheritable));
        if (writeEnd.Get() == INVALID_HANDLE_VALUE) return run;
    }
    if (errors == StderrTo::Capture) {
        errorEnd.Reset(CreateOutputFile(errorFile, &inheritable));
        if (errorEnd.Get() == INVALID_HANDLE_VALUE) return run;
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd.Get();
    startup.hStdError = errors == StderrTo::Capture ? errorEnd.Get() : GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, so it gets the string's own buffer. Without
    // inheritance the standard handles would mean nothing in the child.
    const BOOL created = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    // The child holds its own copy now: the pipe ends when the child's copy is closed.
    writeEnd.Reset();
    errorEnd.Reset();
    if (!created) return run;
    const Handle processHandle(process.hProcess), threadHandle(process.hThread);
    run.started = true;

    std::string raw;
    // Reading comes before waiting: a child that fills the pipe blocks until someone reads, and
    // would never exit.
    if (to == StdoutTo::Pipe) {
        char buffer[4096];
        DWORD n = 0;
        while (ReadFile(readEnd.Get(), buffer, sizeof buffer, &n, nullptr) && n > 0) raw.append(buffer, n);
    }
    WaitForSingleObject(processHandle.Get(), INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(processHandle.Get(), &code);
    // The cast turns the exit code 0xFFFFFFFF into -1, the value of kExitStatusMinusOne.
    run.status = static_cast<int>(code);
    if (to == StdoutTo::File) raw = TakeFile(file);
    run.output = WithoutCarriageReturns(raw);
    if (errors == StderrTo::Capture) run.errors = WithoutCarriageReturns(TakeFile(errorFile));
    return run;
}

}  // namespace qortest
