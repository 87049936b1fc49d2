/*
 * Keys are opened or created into a local owner first and reach Adopt only on success; Adopt then
 * closes the old key and counts the new one.
 */
#include "reg_key.h"

#include <utility>

#include "qor/registry.h"

namespace qor {

void RegKey::Adopt(RegistryKey&& key) {
    Close();
    key_ = std::move(key);
    live_.fetch_add(1, std::memory_order_acq_rel);
}

LONG RegKey::Open(HKEY parent, const char* path, REGSAM access) {
    RegistryKey opened;
    const LONG error = opened.Open(parent, path, access);
    if (error != ERROR_SUCCESS) return error;
    Adopt(std::move(opened));
    return ERROR_SUCCESS;
}

LONG RegKey::Create(HKEY parent, const char* path, REGSAM access, DWORD* disposition) {
    RegistryKey created;
    const LONG error = created.Create(parent, path, access, disposition, kEntryKeyClass);
    if (error != ERROR_SUCCESS) return error;
    Adopt(std::move(created));
    return ERROR_SUCCESS;
}

void RegKey::Close() {
    // Without a held key nothing is counted down, so a repeated Close leaves live_ right.
    if (!key_) return;
    key_.Reset();
    live_.fetch_sub(1, std::memory_order_acq_rel);
}

}  // namespace qor
