#include "registry_tree.h"

namespace qortest {

LONG DeleteRegistryTree(HKEY parent, const char* path) {
    HKEY key = nullptr;
    LONG error = RegOpenKeyExA(parent, path, 0, KEY_READ, &key);
    if (error == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    if (error != ERROR_SUCCESS) return error;
    char name[300];
    for (;;) {
        DWORD length = sizeof name;
        error = RegEnumKeyExA(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (error == ERROR_SUCCESS) error = DeleteRegistryTree(key, name);
        if (error != ERROR_SUCCESS) break;
    }
    RegCloseKey(key);
    return error == ERROR_NO_MORE_ITEMS ? RegDeleteKeyA(parent, path) : error;
}

}  // namespace qortest
