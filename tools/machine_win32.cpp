// On Windows the registry is the platform's own HKEY_LOCAL_MACHINE, in the view of the program's
// width; there is no store file to choose.
#include <windows.h>

#include "machine.h"
#include "messages.h"

namespace qorreg {

namespace {

bool OnWow64() {
    BOOL wow64 = FALSE;
    // A failed query counts as not running under WOW64, so StoreDescription then reports the only
    // view.
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

}  // namespace

int UseStoreFile(const std::string& command, const std::string&) {
    return BadCommandLine(command, "--registry: on Windows the registry is the platform's own (HKEY_LOCAL_MACHINE); there is "
                                   "no store file to choose");
}

std::string StoreFile() { return {}; }

std::string StoreDescription() {
    std::string view;
    // The program's own width settles the 64-bit case; a 32-bit program must ask at run time,
    // since it runs on either Windows.
    if (sizeof(void*) == 8) {
        view = "the 64-bit view";
    } else if (OnWow64()) {
        view = "the 32-bit view (HKEY_LOCAL_MACHINE\\Software\\Wow6432Node as 64-bit programs see it)";
    } else {
        view = "its only view (32-bit Windows)";
    }
    return "HKEY_LOCAL_MACHINE\nthe platform's registry, " + view + "\n";
}

const char* StoreHelp() {
    return "The registry: the platform's own, HKEY_LOCAL_MACHINE, in the view of this program's\n"
           "width; writing it needs administrator rights. There is no store file to choose, so\n"
           "--registry is refused. qorreg where prints the store in use and its view.\n";
}

// Empty, as no store file exists whose choice a hint could suggest.
std::string WriteRefusedHint() { return {}; }

// No folders by default: sync has only those it is given.
std::vector<std::string> DropInFolders() { return {}; }

}  // namespace qorreg
