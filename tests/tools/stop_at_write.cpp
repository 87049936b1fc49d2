// Preloaded into a program (natively), stops it the moment it makes its N-th registry write,
// N from QOR_TEST_STOP_AT_WRITE, as a kill would: the write is not made, and nothing of the
// program runs after it (no exit handlers, no destructors).
#include <dlfcn.h>
#include <signal.h>

#include <atomic>
#include <cstdlib>

#include "qor/platform.h"

namespace {

std::atomic<long> writes{0};

void Count() {
    const char* at = std::getenv("QOR_TEST_STOP_AT_WRITE");
    if (at != nullptr && ++writes == std::atol(at)) raise(SIGKILL);
}

template <typename Call>
Call Next(Call, const char* name) {
    return reinterpret_cast<Call>(dlsym(RTLD_NEXT, name));
}

}  // namespace

LSTATUS RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions, REGSAM samDesired,
                        const LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult, LPDWORD lpdwDisposition) {
    static const auto next = Next(&RegCreateKeyExA, "RegCreateKeyExA");
    Count();
    return next(hKey, lpSubKey, Reserved, lpClass, dwOptions, samDesired, lpSecurityAttributes, phkResult, lpdwDisposition);
}

LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData, DWORD cbData) {
    static const auto next = Next(&RegSetValueExW, "RegSetValueExW");
    Count();
    return next(hKey, lpValueName, Reserved, dwType, lpData, cbData);
}

LSTATUS RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
    static const auto next = Next(&RegDeleteKeyA, "RegDeleteKeyA");
    Count();
    return next(hKey, lpSubKey);
}
