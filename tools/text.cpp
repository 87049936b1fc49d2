/*
 * Decodes UTF-16 for display and for message lines, and maps Windows-1252 to and from UTF-16
 * through one 32-entry table. The display functions share one decoder and replace what it cannot
 * decode, while the conversion back to Windows-1252 can fail.
 */
#include "text.h"

#include <cstdint>
#include <cstdio>

namespace qorreg {

namespace {

// The character at in[i] for display, i moved past it: an unpaired surrogate as U+FFFD.
uint32_t NextShown(const Utf16& in, size_t& i) {
    uint32_t code = 0;
    return qor::NextUtf16Character(in, i, code) ? code : qor::kReplacementCharacter;
}

// Units 0x80..0x9F of Windows-1252; 0 marks the five bytes the code page leaves unassigned.
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

}  // namespace

std::string DisplayText(const Utf16& in) {
    std::string out;
    // NextShown moves i, by two units for a surrogate pair, so the loop has no step of its own.
    for (size_t i = 0; i < in.size();) qor::AppendUtf8(out, NextShown(in, i));
    return out;
}

std::string MessageText(const Utf16& in) {
    std::string out;
    for (size_t i = 0; i < in.size();) {
        const uint32_t code = NextShown(in, i);
        if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) {
            char shown[12];
            std::snprintf(shown, sizeof shown, "<U+%04X>", static_cast<unsigned>(code));
            out += shown;
        } else {
            qor::AppendUtf8(out, code);
        }
    }
    return out;
}

std::string MessageText(std::string_view narrow) {
    std::string out;
    for (const char c : narrow) {
        const auto byte = static_cast<uint8_t>(c);
        // Bytes from 0x80 up pass as they are, so UTF-8 sequences stay whole: 0x80 to 0x9F can be
        // part of a character here.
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
        // 0x80 becomes U+20AC; 0x81 finds 0 in the table and, like the bytes outside the range,
        // keeps its own value.
        const uint16_t mapped = byte >= 0x80 && byte <= 0x9F ? kCp1252High[byte - 0x80] : 0;
        out += static_cast<OLECHAR>(mapped != 0 ? mapped : byte);
    }
    return out;
}

bool Utf16ToCp1252(const Utf16& in, std::string& out) {
    out.clear();
    for (const OLECHAR unit : in) {
        const auto u = static_cast<uint16_t>(unit);
        // This takes unit 0 too, which the search below would match to the table's 0 marks.
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out += static_cast<char>(u);
            continue;
        }
        int found = -1;
        for (int k = 0; k < 32; ++k) {
            // The unassigned bytes stand for the control characters of their own value.
            if (kCp1252High[k] == u || (kCp1252High[k] == 0 && u == 0x80 + k)) found = k;
        }
        // out keeps what was converted before the failing unit, so it is complete only on true.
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
    // Through uint8_t, so that a byte above 0x7F is not sign-extended.
    for (const char c : ascii) out += static_cast<OLECHAR>(static_cast<uint8_t>(c));
    return out;
}

}  // namespace qorreg
