#include "text.h"

#include <cstdint>
#include <cstdio>

namespace qorreg {

namespace {

constexpr uint32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

void AppendUtf8(std::string& out, uint32_t code) {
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

void AppendUtf16(Utf16& out, uint32_t code) {
    if (code < 0x10000) {
        out += static_cast<OLECHAR>(code);
        return;
    }
    code -= 0x10000;
    out += static_cast<OLECHAR>(0xD800 + (code >> 10));
    out += static_cast<OLECHAR>(0xDC00 + (code & 0x3FF));
}

// The next character of UTF-16 text: false for an unpaired surrogate (i then past it).
bool NextCode(const Utf16& in, size_t& i, uint32_t& code) {
    code = static_cast<uint16_t>(in[i++]);
    if (IsLowSurrogate(code)) return false;
    if (!IsHighSurrogate(code)) return true;
    if (i >= in.size() || !IsLowSurrogate(static_cast<uint16_t>(in[i]))) return false;
    code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<uint16_t>(in[i++]) - 0xDC00);
    return true;
}

// Units 0x80..0x9F of Windows-1252; 0 marks the five bytes the code page leaves unassigned.
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool Utf8ToUtf16(std::string_view in, Utf16& out) {
    out.clear();
    for (size_t i = 0; i < in.size();) {
        const auto lead = static_cast<uint8_t>(in[i]);
        if (lead < 0x80) {
            out += static_cast<OLECHAR>(lead);
            ++i;
            continue;
        }
        int extra = 0;
        uint32_t code = 0, least = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1, code = lead & 0x1F, least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2, code = lead & 0x0F, least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3, code = lead & 0x07, least = 0x10000;
        } else {
            return false;
        }
        if (in.size() - i <= static_cast<size_t>(extra)) return false;
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<uint8_t>(in[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        AppendUtf16(out, code);
        i += extra + 1;
    }
    return true;
}

bool Utf16ToUtf8(const Utf16& in, std::string& out) {
    out.clear();
    for (size_t i = 0; i < in.size();) {
        uint32_t code = 0;
        if (!NextCode(in, i, code)) return false;
        AppendUtf8(out, code);
    }
    return true;
}

std::string DisplayText(const Utf16& in) {
    std::string out;
    for (size_t i = 0; i < in.size();) {
        uint32_t code = 0;
        AppendUtf8(out, NextCode(in, i, code) ? code : kReplacement);
    }
    return out;
}

std::string MessageText(const Utf16& in) {
    std::string out;
    for (size_t i = 0; i < in.size();) {
        uint32_t code = 0;
        if (!NextCode(in, i, code)) code = kReplacement;
        if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) {
            char shown[12];
            std::snprintf(shown, sizeof shown, "<U+%04X>", static_cast<unsigned>(code));
            out += shown;
        } else {
            AppendUtf8(out, code);
        }
    }
    return out;
}

std::string MessageText(std::string_view narrow) {
    std::string out;
    for (const char c : narrow) {
        const auto byte = static_cast<uint8_t>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char shown[12];
            std::snprintf(shown, sizeof shown, "<U+%04X>", static_cast<unsigned>(byte));
            out += shown;
        } else {
            out += c;
        }
    }
    return out;
}

Utf16 Cp1252ToUtf16(std::string_view in) {
    Utf16 out;
    out.reserve(in.size());
    for (const char c : in) {
        const auto byte = static_cast<uint8_t>(c);
        const uint16_t mapped = byte >= 0x80 && byte <= 0x9F ? kCp1252High[byte - 0x80] : 0;
        out += static_cast<OLECHAR>(mapped != 0 ? mapped : byte);
    }
    return out;
}

bool Utf16ToCp1252(const Utf16& in, std::string& out) {
    out.clear();
    for (const OLECHAR unit : in) {
        const auto u = static_cast<uint16_t>(unit);
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out += static_cast<char>(u);
            continue;
        }
        int found = -1;
        for (int k = 0; k < 32; ++k) {
            // The unassigned bytes stand for the control characters of their own value.
            if (kCp1252High[k] == u || (kCp1252High[k] == 0 && u == 0x80 + k)) found = k;
        }
        if (found < 0) return false;
        out += static_cast<char>(0x80 + found);
    }
    return true;
}

std::string Quoted(const Utf16& text) {
    std::string out = "\"";
    out += MessageText(text);
    out += '"';
    return out;
}

Utf16 Widen(std::string_view ascii) {
    Utf16 out;
    for (const char c : ascii) out += static_cast<OLECHAR>(static_cast<uint8_t>(c));
    return out;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (Fold(a[i]) != Fold(b[i])) return false;
    }
    return true;
}

bool EqualsIgnoringCase(const Utf16& a, std::string_view ascii) {
    if (a.size() != ascii.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] > 0x7F || Fold(static_cast<char>(a[i])) != Fold(ascii[i])) return false;
    }
    return true;
}

}  // namespace qorreg
