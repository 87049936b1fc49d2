// The store's registry key: the kit's key owner, creating keys with the store's class string,
// and counted, so that tests can check that no path of the store leaves a key open.
#pragma once

#include <atomic>

#include "qor/object.h"
#include "qor/qor.h"

namespace qor {

class RegKey {
public:
    RegKey() = default;
    ~RegKey() { Close(); }
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;

    // RegOpenKeyExA of path below parent; the platform's error number. On failure the key held
    // before stays.
    LONG Open(HKEY parent, const char* path, REGSAM access);
    // RegCreateKeyExA of path below parent, non-volatile, with the store's class string; the
    // platform's error number. disposition, when given, says whether the key was new.
    LONG Create(HKEY parent, const char* path, REGSAM access, DWORD* disposition = nullptr);
    void Close();

    HKEY Get() const { return key_.Get(); }
    explicit operator bool() const { return static_cast<bool>(key_); }

    // Handles held open by owners in this module right now.
    static long LiveCount() { return live_.load(std::memory_order_acquire); }

private:
    void Adopt(RegistryKey&& key);

    RegistryKey key_;
    static inline std::atomic<long> live_{0};
};

}  // namespace qor
