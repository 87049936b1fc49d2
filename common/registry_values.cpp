// Value reads and writes on an open key. Platforms of the narrow-text family have no UTF-16
// registry calls: there the name and the text go through the C runtime's conversions.
#include <new>

#include "platform_version.h"
#include "service_entry.h"

namespace qor {

namespace {

constexpr size_t kNarrowNameChars = 79;
constexpr DWORD kNarrowValueBytes = 500;
// The text holds a character the narrow code page cannot express.
constexpr LONG kNoUnicodeTranslation = 1113;

// Converts a value name, cut to 79 characters. False when a character has no narrow form:
// reading or writing the value of another name would be wrong.
bool NarrowName(const OLECHAR* name, char (&out)[kNarrowNameChars + 1]) {
    std::memset(out, 0, sizeof out);
    if (name == nullptr) return true;
    return QorWideToNarrow(out, name, kNarrowNameChars) != static_cast<size_t>(-1);
}

LONG ReadNarrow(HKEY key, const OLECHAR* name, DWORD* type, BYTE* buffer, DWORD* size) {
    const DWORD capacity = *size;
    *size = 0;
    char narrowName[kNarrowNameChars + 1];
    if (!NarrowName(name, narrowName)) return kNoUnicodeTranslation;

    // One byte beyond the 500 read keeps room for the terminator without cutting the text.
    char narrow[kNarrowValueBytes + 1] = {};
    DWORD narrowSize = kNarrowValueBytes;
    const LONG error = RegQueryValueExA(key, name == nullptr ? nullptr : narrowName, nullptr, type,
                                        reinterpret_cast<BYTE*>(narrow), &narrowSize);
    if (error != ERROR_SUCCESS) return error;
    narrow[kNarrowValueBytes] = '\0';
    // The text as UTF-16 needs two bytes per narrow byte; like the UTF-16 call, a value that
    // does not fit is refused rather than cut.
    if (static_cast<size_t>(narrowSize) * 2 > capacity) return ERROR_MORE_DATA;

    auto* wide = reinterpret_cast<OLECHAR*>(buffer);
    const size_t limit = narrowSize;
    const size_t converted = QorNarrowToWide(wide, narrow, limit);
    if (converted == static_cast<size_t>(-1)) return kNoUnicodeTranslation;
    const bool terminated = converted < limit;
    *size = static_cast<DWORD>(2 * converted + (terminated ? 2 : 0));
    return ERROR_SUCCESS;
}

LONG WriteNarrow(HKEY key, const OLECHAR* name, DWORD type, const OLECHAR* data, DWORD byteCount) {
    const size_t chars = byteCount / 2;
    char* narrow = new (std::nothrow) char[chars + 1];
    if (narrow == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
    char narrowName[kNarrowNameChars + 1];
    size_t length = 0;
    LONG error = kNoUnicodeTranslation;
    if (NarrowName(name, narrowName)) {
        length = chars == 0 ? 0 : QorWideToNarrow(narrow, data, chars);
        // Text the narrow code page cannot hold is refused rather than stored cut short.
        if (length != static_cast<size_t>(-1)) {
            narrow[length] = '\0';
            error = RegSetValueExA(key, name == nullptr ? nullptr : narrowName, 0, type,
                                   reinterpret_cast<const BYTE*>(narrow), static_cast<DWORD>(length));
        }
    }
    delete[] narrow;
    return error;
}

}  // namespace

LONG ReadValue(HKEY key, const OLECHAR* name, DWORD* type, BYTE* buffer, DWORD* size) {
    if (buffer == nullptr || size == nullptr) return ERROR_INVALID_PARAMETER;
    if (qor::ValueReadVersion().NarrowOnly()) return ReadNarrow(key, name, type, buffer, size);
    return RegQueryValueExW(key, name, nullptr, type, buffer, size);
}

LONG WriteValue(HKEY key, const OLECHAR* name, DWORD type, const OLECHAR* data, DWORD byteCount) {
    if (data == nullptr && byteCount != 0) return ERROR_INVALID_PARAMETER;
    if (qor::ValueWriteVersion().NarrowOnly()) return WriteNarrow(key, name, type, data, byteCount);
    return RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(data), byteCount);
}

}  // namespace qor
