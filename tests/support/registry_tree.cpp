/*
 * DeleteRegistryTree works depth first and reports the first error it meets. ClearRegistryKey
 * removes only the direct entries of a key and stops without a word when one cannot be deleted.
 */
#include "registry_tree.h"

#include "qor/object.h"

namespace qortest {

LONG DeleteRegistryTree(HKEY parent, const char* path) {
    qor::RegistryKey key;
    LONG error = key.Open(parent, path, KEY_READ);
    if (error == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    if (error != ERROR_SUCCESS) return error;
    char name[300];
    for (;;) {
        DWORD length = sizeof name;
        error = RegEnumKeyExA(key.Get(), 0, name, &length, nullptr, nullptr, nullptr, nullptr);
        // The recursive call deletes the child itself, so index 0 names the next one. If it fails,
        // its error ends the loop.
        if (error == ERROR_SUCCESS) error = DeleteRegistryTree(key.Get(), name);
        if (error != ERROR_SUCCESS) break;
    }
    key.Reset();
    // Running out of subkeys is the good outcome, and only then is the key itself deleted. Any
    // other code is returned and the key stays.
    return error == ERROR_NO_MORE_ITEMS ? RegDeleteKeyA(parent, path) : error;
}

void ClearRegistryKey(const char* path) {
    qor::RegistryKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, path, KEY_READ | KEY_WRITE) != ERROR_SUCCESS) return;
    for (;;) {
        char name[256];
        DWORD size = sizeof name;
        // Always the first: each deletion moves the rest up.
        if (RegEnumKeyExA(key.Get(), 0, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        if (RegDeleteKeyA(key.Get(), name) != ERROR_SUCCESS) break;
    }
}

void EmptyRegistryKey(const char* path) {
    // Made, or found, and closed again before its entries go.
    qor::RegistryKey().Create(HKEY_LOCAL_MACHINE, path, KEY_READ);
    ClearRegistryKey(path);
}

}  // namespace qortest
