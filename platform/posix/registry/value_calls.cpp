// Reading and writing values, in UTF-16 and in single-byte text.
#include <cstring>

#include "call.h"
#include "values.h"

namespace qor::registry {
namespace {

bool IsText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// What the single-byte calls see of stored UTF-16 text: one byte per whole unit.
std::string NarrowFromStored(const std::string& stored) {
    const Text units = NameFromStored(stored.data(), stored.size());
    return Narrow(units.data(), units.size());
}

// The platform adds the terminator a caller forgot: text whose last counted character is not
// NUL but is followed by one is stored with it. Like the platform, this looks at the one
// character after the count.
DWORD CountWithTerminator(DWORD type, const BYTE* data, DWORD size, size_t unit) {
    if (!IsText(type) || size < unit) return size;
    auto isNul = [&](size_t at) { return unit == 1 ? data[at] == 0 : (data[at] == 0 && data[at + 1] == 0); };
    const size_t last = (size / unit - 1) * unit;
    if (isNul(last) || !isNul(last + unit)) return size;  // text that ends in NUL is not looked past
    return size + static_cast<DWORD>(unit);
}

// Text read into a buffer with room to spare gets a terminator after it, outside the size
// reported, unless it already ends with one.
void TerminateIfRoom(DWORD type, BYTE* data, size_t size, size_t capacity, size_t unit) {
    if (!IsText(type) || size == 0 || size + unit > capacity) return;
    const bool endsWithNul = unit == 1 ? data[size - 1] == 0 : (size >= 2 && data[size - 2] == 0 && data[size - 1] == 0);
    if (!endsWithNul) std::memset(data + size, 0, unit);
}

LONG QueryValue(HKEY hKey, const Text& name, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData,
                bool narrow) {
    if (lpReserved != nullptr || (lpData != nullptr && lpcbData == nullptr)) return ERROR_INVALID_PARAMETER;
    DWORD type = REG_NONE;
    std::string data;
    // No value has a longer name than the platform allows (setting one is refused), so such a
    // name is simply not found.
    const KeyCall start{.handle = hKey, .transaction = Transaction::Read, .required = KEY_QUERY_VALUE};
    LONG error = OnKey(start, [&](const KeyContext& call) -> LONG {
        return LoadValue(call.s, call.key, name, &type, &data);
    });
    if (error == ERROR_FILE_NOT_FOUND) {
        // What the platform leaves behind for a missing value.
        if (narrow && lpType != nullptr) *lpType = REG_NONE;
        if (lpData == nullptr && lpcbData != nullptr) *lpcbData = 0;
    }
    if (error != ERROR_SUCCESS) return error;

    if (narrow && IsText(type)) data = NarrowFromStored(data);
    if (lpType != nullptr) *lpType = type;
    if (lpData != nullptr) {
        const DWORD capacity = *lpcbData;
        *lpcbData = static_cast<DWORD>(data.size());
        if (data.size() > capacity) return ERROR_MORE_DATA;
        std::memcpy(lpData, data.data(), data.size());
        TerminateIfRoom(type, lpData, data.size(), capacity, narrow ? 1 : 2);
    } else if (lpcbData != nullptr) {
        *lpcbData = static_cast<DWORD>(data.size());
    }
    return ERROR_SUCCESS;
}

LONG SetValue(HKEY hKey, const Text& name, DWORD dwType, const BYTE* lpData, DWORD cbData, bool narrow) {
    if (lpData == nullptr && cbData != 0) return ERROR_NOACCESS;
    if (name.size() > kMaxValueNameLength) return ERROR_INVALID_PARAMETER;
    std::string data;
    if (cbData != 0) {
        const DWORD size = CountWithTerminator(dwType, lpData, cbData, narrow ? 1 : 2);
        if (narrow && IsText(dwType)) {
            data = StoredName(Widen(reinterpret_cast<const char*>(lpData), size));
        } else {
            data.assign(reinterpret_cast<const char*>(lpData), size);
        }
    }
    const KeyCall start{.handle = hKey, .transaction = Transaction::Write, .required = KEY_SET_VALUE};
    return OnKey(start, [&](const KeyContext& call) -> LONG {
        return StoreValue(call.s, call.key, name, dwType, data);
    });
}

Text WideName(LPCWSTR name) {
    if (name == nullptr) return {};
    return Text(name);
}

}  // namespace
}  // namespace qor::registry

using namespace qor::registry;

QOR_PLATFORM_API LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                          LPBYTE lpData, LPDWORD lpcbData) {
    return Guarded([&] { return QueryValue(hKey, WideName(lpValueName), lpReserved, lpType, lpData, lpcbData, false); });
}

QOR_PLATFORM_API LSTATUS RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                          LPBYTE lpData, LPDWORD lpcbData) {
    return Guarded([&] { return QueryValue(hKey, Widen(lpValueName), lpReserved, lpType, lpData, lpcbData, true); });
}

QOR_PLATFORM_API LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData,
                                        DWORD cbData) {
    return Guarded([&] { return SetValue(hKey, WideName(lpValueName), dwType, lpData, cbData, false); });
}

QOR_PLATFORM_API LSTATUS RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData,
                                        DWORD cbData) {
    return Guarded([&] { return SetValue(hKey, Widen(lpValueName), dwType, lpData, cbData, true); });
}
