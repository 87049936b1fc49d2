// Processes and the loader's reasons on Windows: CreateProcessW of the running program, a pipe,
// exception codes, FormatMessage.
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "process.h"
#include "text.h"

namespace qorcheck {

namespace {

// Stays invalid until BecomeCheckingProcess has made a private duplicate; WriteReport then uses
// standard output instead.
HANDLE reportHandle = INVALID_HANDLE_VALUE;

// One argument of a command line, quoted so that the C runtime's parser gives it back whole.
std::wstring Quoted(const std::wstring& arg) {
    std::wstring out = L"\"";
    // Backslashes are held back until the next character is known, because they are special just
    // before a quote.
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Before a quote each backslash is doubled and one more escapes the quote: two backslashes
        // and a quote become five backslashes and a quote. Before any other character they are
        // copied as they are.
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    // Trailing backslashes stand before the closing quote, so they are doubled too. Otherwise an
    // argument ending in one, such as C:\dir\, would escape that quote and swallow the next
    // argument.
    out.append(2 * backslashes, L'\\');
    return out + L"\"";
}

std::wstring Wide(const std::string& utf8) {
    Utf16 wide;
    // Text that is not valid UTF-8 becomes an empty argument; the quotes still keep its place in
    // the command line.
    if (!Utf8ToUtf16(utf8, wide)) wide.clear();
    return std::wstring(wide.begin(), wide.end());
}

std::string SystemMessage(DWORD error) {
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the function stores a pointer to memory of its own, hence the cast and
    // the LocalFree below. IGNORE_INSERTS leaves placeholders such as %1 alone, since no values
    // are passed for them.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message;
    if (n > 0 && text != nullptr) {
        std::wstring wide(text, n);
        while (!wide.empty() && (wide.back() == L'\r' || wide.back() == L'\n' || wide.back() == L' ')) wide.pop_back();
        message = Utf16ToUtf8(Utf16(wide.begin(), wide.end()));
    }
    if (text != nullptr) LocalFree(text);
    char code[32];
    std::snprintf(code, sizeof code, "error %lu", static_cast<unsigned long>(error));
    // The number stays in the text even when the system has a message, as messages differ by
    // language. Without a message the number stands alone, as in "error 126".
    return message.empty() ? std::string(code) : message + " (" + code + ")";
}

// Null for a code not listed, which lets Wait fall back to the bare number.
const char* ExceptionName(DWORD code) {
    switch (code) {
        case 0xC0000005: return "access violation";
        case 0xC00000FD: return "stack overflow";
        case 0xC0000094: return "integer division by zero";
        case 0xC000001D: return "illegal instruction";
        case 0xC0000096: return "privileged instruction";
        case 0xC0000409: return "stack buffer overrun";
        case 0xC0000374: return "heap corruption";
        case 0x80000003: return "breakpoint";
        default: return nullptr;
    }
}

class WindowsChild final : public ChildProcess {
public:
    WindowsChild(HANDLE process, HANDLE readEnd) : process_(process), readEnd_(readEnd) {}
    // A process not yet waited for is ended first; both handles are owned here and closed last,
    // since Kill and Wait still need the process handle.
    ~WindowsChild() override {
        if (!waited_) {
            Kill();
            Wait();
        }
        CloseHandle(readEnd_);
        CloseHandle(process_);
    }

    long Read(char* buffer, size_t size) override {
        DWORD n = 0;
        // When the child's end of the pipe closes, ReadFile fails with a broken pipe. That is the
        // normal end, and other failures are reported as 0 in the same way.
        if (!ReadFile(readEnd_, buffer, static_cast<DWORD>(size), &n, nullptr)) return 0;
        return static_cast<long>(n);
    }

    void Kill() override {
        if (!waited_) TerminateProcess(process_, 1);
    }

    ProcessEnd Wait() override {
        // A process handle stays signalled after the end, so a repeated Wait returns at once with
        // the same exit code.
        WaitForSingleObject(process_, INFINITE);
        waited_ = true;
        DWORD code = 0;
        GetExitCodeProcess(process_, &code);
        ProcessEnd end;
        end.exitedNormally = code == 0;
        char text[96];
        // The names are tried before the range test because a breakpoint, 0x80000003, lies below
        // 0xC0000000 and would otherwise be reported as an exit status.
        if (const char* name = ExceptionName(code)) {
            std::snprintf(text, sizeof text, "ended by exception 0x%08lx (%s)", static_cast<unsigned long>(code), name);
        } else if (code >= 0xC0000000) {
            std::snprintf(text, sizeof text, "ended by exception 0x%08lx", static_cast<unsigned long>(code));
        } else {
            std::snprintf(text, sizeof text, "exited with status %lu", static_cast<unsigned long>(code));
        }
        end.description = text;
        return end;
    }

private:
    HANDLE process_;
    HANDLE readEnd_;
    bool waited_ = false;
};

// A crash ends the checking process with the exception's code, before any debugger is asked.
LONG WINAPI EndOnCrash(EXCEPTION_POINTERS* crash) {
    // The exit code is how the crash reaches the checker: an access violation ends this process
    // with 0xC0000005, which Wait in the other process turns back into words.
    TerminateProcess(GetCurrentProcess(), crash->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::vector<std::string>& args, std::string& error) {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A path that does not fit is cut to the buffer and reported as MAX_PATH characters, so that
    // length counts as a failure too.
    if (length == 0 || length == MAX_PATH) {
        error = "the path of this program cannot be read";
        return nullptr;
    }
    // The program's own path comes first, because the child's C runtime takes the first word as
    // argv[0].
    std::wstring command = Quoted(std::wstring(path, length));
    for (const std::string& arg : args) command += L" " + Quoted(Wide(arg));

    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) {
        error = "no pipe: " + SystemMessage(GetLastError());
        return nullptr;
    }
    // CreatePipe made both ends inheritable. The child needs just the write end, so the read end
    // is taken back before the process is created.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    // Inheritance must be on for the three standard handles to reach the child. The command line
    // is passed as a writable buffer because CreateProcessW may modify it.
    const BOOL created = CreateProcessW(path, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    // Saved at once, as the CloseHandle that follows may overwrite the last error.
    const DWORD createError = GetLastError();
    // The child holds its own copy now: the pipe ends when the child's copy is closed.
    CloseHandle(writeEnd);
    if (!created) {
        CloseHandle(readEnd);
        error = "it cannot start itself: " + SystemMessage(createError);
        return nullptr;
    }
    // The thread handle has no further use; the process handle passes to the WindowsChild, which
    // closes it.
    CloseHandle(process.hThread);
    return std::make_unique<WindowsChild>(process.hProcess, readEnd);
}

void BecomeCheckingProcess() {
    // Without these modes a missing library or a crash could open a dialog and leave the checker
    // waiting for someone to dismiss it.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(EndOnCrash);
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == nullptr || output == INVALID_HANDLE_VALUE) return;
    // The duplicate is needed because _dup2 below closes the handle behind standard output. It is
    // not inheritable, so programs the module starts cannot keep the pipe open. On failure nothing
    // is redirected and reports keep using standard output.
    if (!DuplicateHandle(GetCurrentProcess(), output, GetCurrentProcess(), &reportHandle, 0, FALSE, DUPLICATE_SAME_ACCESS)) return;
    // Flushed first, so that text already buffered goes to the old output and not to standard
    // error.
    std::fflush(stdout);
    _dup2(_fileno(stderr), _fileno(stdout));
    // _dup2 redirects the C runtime; this also covers code that asks Windows for the standard
    // output handle.
    SetStdHandle(STD_OUTPUT_HANDLE, GetStdHandle(STD_ERROR_HANDLE));
}

void WriteReport(std::string_view line) {
    std::string whole(line);
    whole += '\n';
    HANDLE target = reportHandle != INVALID_HANDLE_VALUE ? reportHandle : GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD written = 0;
    WriteFile(target, whole.data(), static_cast<DWORD>(whole.size()), &written, nullptr);
}

// Reads the thread's last error, so another API call between the failed load and this one could
// replace the reason.
std::string LoaderReason() { return SystemMessage(GetLastError()); }

std::string MissingExportReason(HMODULE library) {
    SetLastError(0);
    GetProcAddress(library, QOR_GETSERVICEOBJECT_NAME);
    // Taken before the loop, whose lookups set an error of their own.
    const DWORD error = GetLastError();
    // The names a 32-bit __stdcall export has when the linker is not told to undecorate it.
    for (const char* decorated : {"_QOR_GetServiceObject@40", "QOR_GetServiceObject@40"}) {
        if (GetProcAddress(library, decorated) != nullptr) {
            return std::string("it exports only the decorated name ") + decorated +
                   ": export the undecorated name (link with --kill-at or a .def file)";
        }
    }
    return error != 0 ? SystemMessage(error) : "it has no export QOR_GetServiceObject";
}

std::string RegistryStoreProblem() { return {}; }

}  // namespace qorcheck
