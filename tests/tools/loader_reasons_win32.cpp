// What the system says of its loader's errors, as FormatMessage gives it.
#include <windows.h>

#include "qor/text.h"
#include "qorreg_harness.h"

namespace qorregtest {

namespace {

std::string SystemMessage(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message(text != nullptr ? text : L"", length);
    if (text != nullptr) LocalFree(text);
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ')) message.pop_back();
    std::string utf8;
    qor::Utf16ToUtf8(message, utf8);
    return utf8 + " (error " + std::to_string(error) + ")";
}

}  // namespace

std::string MissingFileReason(const std::string&) { return SystemMessage(ERROR_MOD_NOT_FOUND); }

std::string NotALibraryReason(const std::string&) { return SystemMessage(ERROR_BAD_EXE_FORMAT); }

std::string MissingDependencyReason() {
    return SystemMessage(ERROR_MOD_NOT_FOUND) + "; the module's file is there, so a library it needs is not found";
}

// A missing import is no failure to Wine's loader: it puts a stub in its place.
std::optional<UnresolvedFixture> UnresolvedModule() { return std::nullopt; }

}  // namespace qorregtest
