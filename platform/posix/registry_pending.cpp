// Stand-ins until the registry emulation is part of this library: every call answers that the
// function is not available. They are weak, so the emulation's own definitions replace them as
// soon as both are linked; this file goes once the emulation is in.
#include "qor/platform.h"

namespace {
constexpr LSTATUS kNotImplemented = 120;  // ERROR_CALL_NOT_IMPLEMENTED
}

#define QOR_PENDING QOR_PLATFORM_API __attribute__((weak))

QOR_PENDING LSTATUS RegOpenKeyExA(HKEY, LPCSTR, DWORD, REGSAM, PHKEY) { return kNotImplemented; }
QOR_PENDING LSTATUS RegCreateKeyExA(HKEY, LPCSTR, DWORD, LPSTR, DWORD, REGSAM, const LPSECURITY_ATTRIBUTES, PHKEY, LPDWORD) {
    return kNotImplemented;
}
QOR_PENDING LSTATUS RegEnumKeyExA(HKEY, DWORD, LPSTR, LPDWORD, LPDWORD, LPSTR, LPDWORD, PFILETIME) { return kNotImplemented; }
QOR_PENDING LSTATUS RegQueryValueExW(HKEY, LPCWSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD) { return kNotImplemented; }
QOR_PENDING LSTATUS RegQueryValueExA(HKEY, LPCSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD) { return kNotImplemented; }
QOR_PENDING LSTATUS RegSetValueExW(HKEY, LPCWSTR, DWORD, DWORD, const BYTE*, DWORD) { return kNotImplemented; }
QOR_PENDING LSTATUS RegSetValueExA(HKEY, LPCSTR, DWORD, DWORD, const BYTE*, DWORD) { return kNotImplemented; }
QOR_PENDING LSTATUS RegDeleteKeyA(HKEY, LPCSTR) { return kNotImplemented; }
QOR_PENDING LSTATUS RegCloseKey(HKEY) { return kNotImplemented; }
QOR_PENDING LONG QorRegistryOpenHandleCount() { return 0; }
