#include "reg_key.h"

namespace qor {

namespace {
// The class string of every key the store creates.
constexpr char kKeyClass[] = "Application Global Data";
}  // namespace

void RegKey::Adopt(HKEY key) {
    Close();
    key_ = key;
    live_.fetch_add(1, std::memory_order_acq_rel);
}

LONG RegKey::Open(HKEY parent, const char* path, REGSAM access) {
    HKEY key = nullptr;
    const LONG error = RegOpenKeyExA(parent, path, 0, access, &key);
    if (error != ERROR_SUCCESS) return error;
    Adopt(key);
    return ERROR_SUCCESS;
}

LONG RegKey::Create(HKEY parent, const char* path, REGSAM access, DWORD* disposition) {
    // The platform takes the class as writable text.
    char keyClass[sizeof kKeyClass];
    std::memcpy(keyClass, kKeyClass, sizeof kKeyClass);
    HKEY key = nullptr;
    DWORD created = 0;
    const LONG error =
        RegCreateKeyExA(parent, path, 0, keyClass, REG_OPTION_NON_VOLATILE, access, nullptr, &key, &created);
    if (error != ERROR_SUCCESS) return error;
    Adopt(key);
    if (disposition != nullptr) *disposition = created;
    return ERROR_SUCCESS;
}

void RegKey::Close() {
    if (key_ == nullptr) return;
    RegCloseKey(key_);
    key_ = nullptr;
    live_.fetch_sub(1, std::memory_order_acq_rel);
}

}  // namespace qor
