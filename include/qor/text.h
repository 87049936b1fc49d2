// Text as every qor room handles it: identifiers as text, UTF-8 against UTF-16, and the ASCII
// case folding by which names compare. Header-only; it builds as C++17 and later and includes
// nothing but qor/qor.h and the standard library, so a module or a tool that links none of the
// system's own code has it too.
//
//   FormatGuid, GuidString    an identifier in its one output form: 36 lower-case characters,
//                             groups of 8-4-4-4-12 hexadecimal digits, no braces
//   ParseGuidArgument         an identifier as a person gives it: exactly those 36 characters (in
//                             any case) or the same in braces, and nothing else
//   Utf8ToUtf16, Utf16ToUtf8  strict conversions (surrogate pairs for characters beyond the basic
//                             plane), and the two steps they are made of
//   FoldAscii and the         ASCII letters folded to lower case, every other unit as it is
//   ...IgnoringAsciiCase
//
// The system's own reading of identifier text (the registry's values, OIIDs) is another thing:
// it follows the C runtime's formatted input, short groups and the structure form included, and
// stays with the system. ParseGuidArgument is for text that must be exactly an identifier.
//
// Nothing here throws but the standard strings' own allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qor/qor.h"

namespace qor {

using Utf16 = std::basic_string<OLECHAR>;
using Utf16View = std::basic_string_view<OLECHAR>;

// ---- ASCII case folding -------------------------------------------------------------------------
// 'A' to 'Z' become 'a' to 'z'; every other unit, of any width, stays as it is.
template <typename Unit>
constexpr Unit FoldAscii(Unit c) noexcept {
    return c >= Unit('A') && c <= Unit('Z') ? static_cast<Unit>(c - Unit('A') + Unit('a')) : c;
}

namespace detail {
// A unit's value for comparing: narrow text byte for byte (0 to 255), UTF-16 unit for unit.
constexpr uint32_t UnitValue(char c) noexcept { return static_cast<unsigned char>(c); }
constexpr uint32_t UnitValue(OLECHAR c) noexcept { return static_cast<uint16_t>(c); }
constexpr uint32_t FoldedValue(uint32_t v) noexcept { return FoldAscii(v); }

template <typename A, typename B>
constexpr bool EqualsFolded(const A* a, size_t aLength, const B* b, size_t bLength) noexcept {
    if (aLength != bLength) return false;
    for (size_t i = 0; i < aLength; ++i) {
        if (FoldedValue(UnitValue(a[i])) != FoldedValue(UnitValue(b[i]))) return false;
    }
    return true;
}
}  // namespace detail

// Whether a and b are the same text but for the case of ASCII letters.
constexpr bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) noexcept {
    return detail::EqualsFolded(a.data(), a.size(), b.data(), b.size());
}
constexpr bool EqualsIgnoringAsciiCase(Utf16View a, Utf16View b) noexcept {
    return detail::EqualsFolded(a.data(), a.size(), b.data(), b.size());
}
// UTF-16 text against narrow text taken byte for byte as units (an ASCII name, say).
constexpr bool EqualsIgnoringAsciiCase(Utf16View a, std::string_view b) noexcept {
    return detail::EqualsFolded(a.data(), a.size(), b.data(), b.size());
}

// The order of a and b with ASCII letters folded, byte by byte as unsigned values, a text before
// every longer text it begins: negative, 0 or positive.
constexpr int CompareIgnoringAsciiCase(std::string_view a, std::string_view b) noexcept {
    const size_t common = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < common; ++i) {
        const uint32_t ca = detail::FoldedValue(detail::UnitValue(a[i]));
        const uint32_t cb = detail::FoldedValue(detail::UnitValue(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// Whether the zero-terminated text begins with prefix, ASCII letters in any case. It reads text
// no further than the first unit that differs, so a shorter text is never read past its end.
constexpr bool StartsWithIgnoringAsciiCase(const char* text, std::string_view prefix) noexcept {
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (text[i] == '\0' || detail::FoldedValue(detail::UnitValue(text[i])) != detail::FoldedValue(detail::UnitValue(prefix[i]))) {
            return false;
        }
    }
    return true;
}

// ---- identifiers as text --------------------------------------------------------------------------
inline constexpr size_t kGuidTextLength = 36;

// Writes the 36-character output form and a terminating zero into out, which holds at least
// kGuidTextLength + 1 bytes.
inline void FormatGuid(const GUID& id, char* out) noexcept {
    constexpr char kDigits[] = "0123456789abcdef";
    size_t at = 0;
    const auto put = [&](uint32_t value, int digits) {
        for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out[at++] = kDigits[(value >> shift) & 0xF];
    };
    put(id.Data1, 8);
    out[at++] = '-';
    put(id.Data2, 4);
    out[at++] = '-';
    put(id.Data3, 4);
    out[at++] = '-';
    put(id.Data4[0], 2);
    put(id.Data4[1], 2);
    out[at++] = '-';
    for (int i = 2; i < 8; ++i) put(id.Data4[i], 2);
    out[at] = '\0';
}

// The same as a string.
inline std::string GuidString(const GUID& id) {
    char text[kGuidTextLength + 1];
    FormatGuid(id, text);
    return std::string(text, kGuidTextLength);
}

namespace detail {
constexpr int HexDigitValue(uint32_t c) noexcept {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

// Exactly the 36 characters: hexadecimal digits in any case, '-' after the 8th, 12th, 16th and
// 20th digit.
template <typename Unit>
std::optional<GUID> ParsePlainGuid(const Unit* text, size_t length) noexcept {
    if (length != kGuidTextLength) return std::nullopt;
    uint8_t bytes[16] = {};
    size_t nibble = 0;
    for (size_t i = 0; i < kGuidTextLength; ++i) {
        const uint32_t c = UnitValue(text[i]);
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return std::nullopt;
            continue;
        }
        const int value = HexDigitValue(c);
        if (value < 0) return std::nullopt;
        bytes[nibble / 2] = static_cast<uint8_t>(bytes[nibble / 2] << 4 | value);
        ++nibble;
    }
    GUID id{};
    id.Data1 = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 | static_cast<uint32_t>(bytes[2]) << 8 |
               bytes[3];
    id.Data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
    id.Data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
    for (int i = 0; i < 8; ++i) id.Data4[i] = bytes[8 + i];
    return id;
}

template <typename Unit>
std::optional<GUID> ParseGuidArgument(const Unit* text, size_t length) noexcept {
    if (length == kGuidTextLength + 2 && UnitValue(text[0]) == '{' && UnitValue(text[length - 1]) == '}') {
        return ParsePlainGuid(text + 1, kGuidTextLength);
    }
    return ParsePlainGuid(text, length);
}
}  // namespace detail

// The whole text is an identifier's 36 characters (any case), or those in braces: the identifier;
// otherwise none. No blanks, short groups, structure form or trailing text.
inline std::optional<GUID> ParseGuidArgument(std::string_view text) noexcept {
    return detail::ParseGuidArgument(text.data(), text.size());
}
inline std::optional<GUID> ParseGuidArgument(Utf16View text) noexcept { return detail::ParseGuidArgument(text.data(), text.size()); }

// ---- UTF-8 and UTF-16 ----------------------------------------------------------------------------
inline constexpr uint32_t kReplacementCharacter = 0xFFFD;

// The character at text[i], i moved past it: false for an unpaired surrogate (i then past that
// unit, code holding it).
inline bool NextUtf16Character(Utf16View text, size_t& i, uint32_t& code) noexcept {
    code = static_cast<uint16_t>(text[i++]);
    if (code >= 0xDC00 && code <= 0xDFFF) return false;
    if (code < 0xD800 || code > 0xDBFF) return true;
    if (i >= text.size()) return false;
    const uint32_t low = static_cast<uint16_t>(text[i]);
    if (low < 0xDC00 || low > 0xDFFF) return false;
    ++i;
    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    return true;
}

// Appends the character (at most U+10FFFF) as UTF-8.
inline void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// UTF-16 to UTF-8: false, out incomplete, for an unpaired surrogate.
inline bool Utf16ToUtf8(Utf16View in, std::string& out) {
    out.clear();
    for (size_t i = 0; i < in.size();) {
        uint32_t code = 0;
        if (!NextUtf16Character(in, i, code)) return false;
        AppendUtf8(out, code);
    }
    return true;
}

// Strict UTF-8 to UTF-16: false, out incomplete, for bytes that are not UTF-8 (overlong forms,
// encoded surrogates, beyond U+10FFFF, a sequence cut short, a stray continuation byte).
inline bool Utf8ToUtf16(std::string_view in, Utf16& out) {
    out.clear();
    for (size_t i = 0; i < in.size();) {
        const auto lead = static_cast<uint8_t>(in[i]);
        if (lead < 0x80) {
            out += static_cast<OLECHAR>(lead);
            ++i;
            continue;
        }
        size_t extra = 0;
        uint32_t code = 0, least = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1, code = lead & 0x1Fu, least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2, code = lead & 0x0Fu, least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3, code = lead & 0x07u, least = 0x10000;
        } else {
            return false;
        }
        if (in.size() - i <= extra) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<uint8_t>(in[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3Fu);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        if (code < 0x10000) {
            out += static_cast<OLECHAR>(code);
        } else {
            out += static_cast<OLECHAR>(0xD800 + ((code - 0x10000) >> 10));
            out += static_cast<OLECHAR>(0xDC00 + ((code - 0x10000) & 0x3FF));
        }
        i += extra + 1;
    }
    return true;
}

}  // namespace qor
