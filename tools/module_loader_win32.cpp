#include <windows.h>

#include "module_loader.h"
#include "system_message_win32.h"

namespace qorreg {

std::string SystemMessage(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    Utf16 message(text != nullptr ? text : L"", length);
    if (text != nullptr) LocalFree(text);
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ')) message.pop_back();
    const std::string number = "error " + std::to_string(error);
    return message.empty() ? number : MessageText(message) + " (" + number + ")";
}

namespace {

bool IsFile(const wchar_t* path) {
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Whether the loader would find the module's own file: a path as given; a bare name beside the
// program or along the system's search.
bool ModuleFileFound(const Utf16& location) {
    if (location.find_first_of(L"\\/:") != Utf16::npos) return IsFile(location.c_str());
    Utf16 program(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
    if (length != 0 && length < program.size()) {
        program.resize(length);
        const size_t slash = program.find_last_of(L"\\/");
        if (slash != Utf16::npos && IsFile((program.substr(0, slash + 1) + location).c_str())) return true;
    }
    wchar_t found[MAX_PATH];
    return SearchPathW(nullptr, location.c_str(), nullptr, MAX_PATH, found, nullptr) != 0;
}

}  // namespace

bool LoadModule(const Utf16& location, qor::Library& out, std::string& reason) {
    SetLastError(ERROR_SUCCESS);
    if (out.Load(location.c_str())) return true;
    const DWORD error = GetLastError();
    reason = SystemMessage(error);
    // The loader answers a library the module needs, and not found, as it answers the module's
    // own file not found.
    if (error == ERROR_MOD_NOT_FOUND && ModuleFileFound(location)) {
        reason += "; the module's file is there, so a library it needs is not found";
    }
    return false;
}

}  // namespace qorreg
