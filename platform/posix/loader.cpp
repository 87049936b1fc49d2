// Dynamic libraries over the dynamic loader: every library is bound at once (RTLD_NOW) and its
// symbols stay private to whoever asks for them (RTLD_LOCAL), like a Windows DLL's exports.
//
// Search rule: a name holding a '/' is a path, absolute or relative to the working folder, and
// is loaded as given. Any other name is a bare file name: the folder of the running program is
// tried first (as Windows tries the application folder first), then the dynamic loader's own
// search. A backslash is an ordinary file-name character here, neither a separator nor a mark
// of a path, and no ".dll"-style suffix is added: a name is the file name, whole.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "qor/platform.h"
#include "qor/text.h"

namespace {

// The folder of the running program, with its trailing '/', or empty when it cannot be told.
std::string ProgramFolder() {
    std::string path(256, '\0');
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
        if (n < 0) return {};
        if (static_cast<size_t>(n) < path.size()) {
            path.resize(static_cast<size_t>(n));
            break;
        }
        path.resize(path.size() * 2);  // the link may have been cut: read it again, larger
    }
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    path.resize(slash + 1);
    return path;
}

// Whether the symbol's definition lies in the library of this handle itself.
bool DefinedIn(void* library, void* symbol) {
    link_map* own = nullptr;
    if (dlinfo(library, RTLD_DI_LINKMAP, &own) != 0 || own == nullptr) return false;
    Dl_info info;
    link_map* definer = nullptr;
    if (dladdr1(symbol, &info, reinterpret_cast<void**>(&definer), RTLD_DL_LINKMAP) == 0) return false;
    return definer == own;
}

void* Open(const char* file) { return dlopen(file, RTLD_NOW | RTLD_LOCAL); }

}  // namespace

QOR_PLATFORM_API HMODULE LoadLibraryA(LPCSTR lpLibFileName) {
    if (lpLibFileName == nullptr || *lpLibFileName == '\0') return nullptr;
    if (std::strchr(lpLibFileName, '/') != nullptr) return Open(lpLibFileName);

    const std::string folder = ProgramFolder();
    if (!folder.empty()) {
        const std::string beside = folder + lpLibFileName;
        // A file beside the program is the one meant, even when it then fails to load: falling
        // through to the system search would quietly bind some other library of that name.
        if (access(beside.c_str(), F_OK) == 0) return Open(beside.c_str());
    }
    return Open(lpLibFileName);
}

QOR_PLATFORM_API HMODULE LoadLibraryW(LPCWSTR lpLibFileName) {
    if (lpLibFileName == nullptr || *lpLibFileName == 0) return nullptr;
    std::string name;
    // The file system's encoding is UTF-8. An unpaired surrogate names no file that could be
    // written back as UTF-16, so it fails rather than being replaced.
    if (!qor::Utf16ToUtf8(lpLibFileName, name)) return nullptr;
    return LoadLibraryA(name.c_str());
}

QOR_PLATFORM_API FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
    if (hModule == nullptr || lpProcName == nullptr) return nullptr;
    // Windows reads a "name" below 0x10000 as an export ordinal; there are none here, and such a
    // value is no address to read a name from.
    if (reinterpret_cast<uintptr_t>(lpProcName) < 0x10000) return nullptr;
    void* symbol = dlsym(hModule, lpProcName);
    // dlsym also searches the libraries this one depends on; an export is the library's own.
    if (symbol != nullptr && !DefinedIn(hModule, symbol)) symbol = nullptr;
    FARPROC proc = nullptr;
    static_assert(sizeof proc == sizeof symbol);
    std::memcpy(&proc, &symbol, sizeof proc);
    return proc;
}

QOR_PLATFORM_API BOOL FreeLibrary(HMODULE hLibModule) {
    if (hLibModule == nullptr) return FALSE;
    return dlclose(hLibModule) == 0 ? TRUE : FALSE;
}
