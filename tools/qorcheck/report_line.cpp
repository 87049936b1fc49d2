/*
 * Turns text into blank-free fields and takes report lines apart again. EncodeField and
 * DecodeField are a pair. Fields splits at blanks and drops empty pieces, so it depends on no
 * encoded field being empty or holding a blank.
 */
#include "report_line.h"

#include <cstdio>
#include <cstdlib>

namespace qorcheck {

// A lone "%" is free to mean empty text because a real percent sign becomes %25. Example: "a b%"
// becomes "a%20b%25".
std::string EncodeField(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte > 0x20 && byte < 0x7F && byte != '%') {
            out += c;
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            out += escaped;
        }
    }
    if (out == "-") return "%2D";  // "-" is a missing field
    return out.empty() ? "%" : out;  // an empty text is not a missing one
}

// The missing mark "-" comes back as "-", so a caller has to test for it before decoding.
std::string DecodeField(std::string_view field) {
    if (field == "%") return {};
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '%' && i + 2 < field.size()) {
            const std::string hex(field.substr(i + 1, 2));
            out += static_cast<char>(std::strtoul(hex.c_str(), nullptr, 16));
            i += 2;
        } else {
            out += field[i];
        }
    }
    return out;
}

std::string OneLine(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Without the cast, a signed char would make UTF-8 bytes from 0x80 up negative, and they
        // would be blanked too.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    }
    return out;
}

ReportLine SplitReportLine(std::string_view line) {
    const size_t blank = line.find(' ');
    if (blank == std::string_view::npos) return {std::string(line), {}};
    return {std::string(line.substr(0, blank)), std::string(line.substr(blank + 1))};
}

std::vector<std::string> Fields(std::string_view text) {
    std::vector<std::string> fields;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t blank = text.find(' ', start);
        const size_t end = blank == std::string_view::npos ? text.size() : blank;
        // Runs of blanks give no empty fields: blanks at both ends of "a" still give one field.
        if (end > start) fields.emplace_back(text.substr(start, end - start));
        if (blank == std::string_view::npos) break;
        start = blank + 1;
    }
    return fields;
}

}  // namespace qorcheck
