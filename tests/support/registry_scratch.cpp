/*
 * Empties a key by deleting its first subkey until none is left, going one level deep.
 * EmptyRegistryKey first makes sure that the key exists.
 */
#include "module_fixtures.h"

namespace qortest {

void ClearRegistryKey(const char* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ | KEY_WRITE, &key) != ERROR_SUCCESS) return;
    for (;;) {
        char name[256];
        DWORD size = sizeof name;
        // Always the first: each deletion moves the rest up.
        if (RegEnumKeyExA(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        // A refused entry would stay at index 0 and be tried forever, so the loop gives up.
        if (RegDeleteKeyA(key, name) != ERROR_SUCCESS) break;
    }
    RegCloseKey(key);
}

void EmptyRegistryKey(const char* path) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr) == ERROR_SUCCESS) {
        RegCloseKey(key);
    }
    ClearRegistryKey(path);
}

}  // namespace qortest
