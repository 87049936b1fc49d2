// Conversions of the C runtime's "C" locale over 16-bit text, as the Windows runtime does them.
#include <cerrno>
#include <climits>

#include "qor/platform.h"

QOR_PLATFORM_API size_t QorWideToNarrow(char* dst, const OLECHAR* src, size_t max) {
    // Counting without a buffer takes every unit as one byte: only converting refuses a unit
    // the locale has no byte for.
    if (dst == nullptr) {
        size_t n = 0;
        while (src[n] != 0) ++n;
        return n;
    }
    for (size_t n = 0;; ++n) {
        if (n >= max) return n;
        const OLECHAR unit = src[n];
        if (unit > 0xFF) {
            errno = EILSEQ;
            return static_cast<size_t>(-1);
        }
        dst[n] = static_cast<char>(unit);
        if (unit == 0) return n;
    }
}

QOR_PLATFORM_API size_t QorNarrowToWide(OLECHAR* dst, const char* src, size_t max) {
    size_t n = 0;
    for (;; ++n) {
        if (dst != nullptr && n >= max) return n;
        const auto unit = static_cast<OLECHAR>(static_cast<unsigned char>(src[n]));
        if (dst != nullptr) dst[n] = unit;
        if (unit == 0) return n;
    }
}

QOR_PLATFORM_API LONG QorWideToLong(const OLECHAR* text) {
    const OLECHAR* p = text;
    while (*p == u' ' || (*p >= u'\t' && *p <= u'\r')) ++p;
    bool negative = false;
    if (*p == u'+' || *p == u'-') negative = (*p++ == u'-');
    // Accumulate towards the limit of the sign's side, clamping like the platform's wcstol.
    const long long limit = negative ? -static_cast<long long>(INT32_MIN) : INT32_MAX;
    long long value = 0;
    for (; *p >= u'0' && *p <= u'9'; ++p) {
        value = value * 10 + (*p - u'0');
        if (value > limit) value = limit + 1;
    }
    if (value > limit) return negative ? INT32_MIN : INT32_MAX;
    return static_cast<LONG>(negative ? -value : value);
}
