// An owned registry key handle: closed when the owner goes, so no path of the store leaves a key
// open. Every owner that holds a handle is counted, so tests can check that none is left.
#pragma once

#include <atomic>

#include "qor/qor.h"

namespace qor {

class RegKey {
public:
    RegKey() = default;
    ~RegKey() { Close(); }
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;

    // RegOpenKeyExA of path below parent; the platform's error number.
    LONG Open(HKEY parent, const char* path, REGSAM access);
    // RegCreateKeyExA of path below parent, non-volatile, with the store's class string; the
    // platform's error number. disposition, when given, says whether the key was new.
    LONG Create(HKEY parent, const char* path, REGSAM access, DWORD* disposition = nullptr);
    void Close();

    HKEY Get() const { return key_; }
    explicit operator bool() const { return key_ != nullptr; }

    // Handles held open by owners in this module right now.
    static long LiveCount() { return live_.load(std::memory_order_acquire); }

private:
    void Adopt(HKEY key);

    HKEY key_ = nullptr;
    static inline std::atomic<long> live_{0};
};

}  // namespace qor
