/*
 * Converts GUIDs to and from their text, and text between UTF-8 and UTF-16. Both text conversions
 * walk their input once and pass through whole code points, so surrogate pairs are made and taken
 * apart on the UTF-16 side alone. The way into UTF-16 is strict and stops at the first malformed
 * sequence, while the way back replaces an unpaired surrogate and has no failure result. No state
 * is kept between calls.
 */
#include "text.h"

#include <cstdio>
#include <cstring>

namespace qorcheck {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Groups of 8, 4, 4, 4 and 12 hexadecimal digits joined by '-'.
std::optional<GUID> ParsePlain(std::string_view text) {
    // With the length settled here, the loop can index each position without a further bounds
    // check.
    if (text.size() != kGuidChars) return std::nullopt;
    uint8_t bytes[16] = {};
    int nibble = 0;
    for (size_t i = 0; i < kGuidChars; ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            continue;
        }
        const int value = HexValue(text[i]);
        if (value < 0) return std::nullopt;
        // Two digits fill one byte, high half first: for "3f" the byte becomes 0x03, then 0x03 <<
        // 4 | 0x0f = 0x3f. The four hyphens leave 32 digits, so the last index is 31 / 2 = 15.
        bytes[nibble / 2] = static_cast<uint8_t>(bytes[nibble / 2] << 4 | value);
        ++nibble;
    }
    GUID id{};
    // The text gives the first three fields as numbers, highest digit first. Shifts build them
    // alike on either byte order, where a memcpy would swap them on a little-endian machine. Data4
    // is a byte array and is copied as it stands.
    id.Data1 = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
               static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
    id.Data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
    id.Data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
    std::memcpy(id.Data4, bytes + 8, 8);
    return id;
}

bool IsHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The length follows from the size of the code: U+20AC is below 0x10000 and gives E2 82 AC.
// Surrogates are not looked for here; Utf16ToUtf8 replaces them before the call.
void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | code >> 18);
        out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

}  // namespace

std::string GuidText(const GUID& id) {
    char text[kGuidChars + 1];
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", static_cast<unsigned>(id.Data1),
                  id.Data2, id.Data3, id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5],
                  id.Data4[6], id.Data4[7]);
    return text;
}

std::optional<GUID> ParseGuid(std::string_view text) {
    // Braces count only as a pair around exactly 36 characters. A single brace goes on to
    // ParsePlain, which refuses it by length or as a bad digit.
    if (text.size() == kGuidChars + 2 && text.front() == '{' && text.back() == '}') {
        return ParsePlain(text.substr(1, kGuidChars));
    }
    return ParsePlain(text);
}

bool Utf8ToUtf16(std::string_view in, Utf16& out) {
    out.clear();
    for (size_t i = 0; i < in.size();) {
        const auto lead = static_cast<unsigned char>(in[i]);
        uint32_t code = 0;
        size_t length = 0;
        // The smallest code that needs this many bytes. It catches overlong forms: C0 80 decodes
        // to 0, which is below 0x80, and is refused.
        uint32_t least = 0;
        if (lead < 0x80) {
            code = lead;
            length = 1;
        } else if ((lead & 0xE0) == 0xC0) {
            code = lead & 0x1F;
            length = 2;
            least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            code = lead & 0x0F;
            length = 3;
            least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            code = lead & 0x07;
            length = 4;
            least = 0x10000;
        } else {
            return false;
        }
        if (i + length > in.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(in[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = code << 6 | (next & 0x3F);
        }
        if (code < least || code > 0x10FFFF || IsHighSurrogate(code) || IsLowSurrogate(code)) return false;
        if (code >= 0x10000) {
            // U+1F600 leaves 0xF600; its upper ten bits 0x3D give D83D and its lower ten bits
            // 0x200 give DE00.
            code -= 0x10000;
            out += static_cast<OLECHAR>(0xD800 + (code >> 10));
            out += static_cast<OLECHAR>(0xDC00 + (code & 0x3FF));
        } else {
            out += static_cast<OLECHAR>(code);
        }
        i += length;
    }
    return true;
}

std::string Utf16ToUtf8(const OLECHAR* in) {
    std::string out;
    if (in == nullptr) return out;
    for (const OLECHAR* p = in; *p != 0; ++p) {
        uint32_t code = static_cast<uint16_t>(*p);
        // Reading p[1] stays inside the text: *p is not the terminator, so p[1] is at worst the
        // terminator, which is no low surrogate.
        if (IsHighSurrogate(code) && IsLowSurrogate(static_cast<uint16_t>(p[1]))) {
            code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<uint16_t>(p[1]) - 0xDC00);
            ++p;
        } else if (IsHighSurrogate(code) || IsLowSurrogate(code)) {
            code = 0xFFFD;
        }
        AppendUtf8(out, code);
    }
    return out;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace qorcheck
