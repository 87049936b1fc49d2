/*
 * Turns the bytes of a registry export into keys with named text values, and such keys back into
 * bytes. Reading decodes the bytes into numbered lines, demands one of two headers on the first,
 * and then takes line by line, each value joining the key opened last. It stops at the first
 * problem and reports its line and reason. Writing builds the whole text in UTF-16 and encodes it
 * at the end.
 */
#include "reg_file.h"

#include <cstdint>

namespace qorreg {

namespace {

constexpr char kVersion5[] = "Windows Registry Editor Version 5.00";
constexpr char kRegedit4[] = "REGEDIT4";

// A decoded line with its place in the file, counted from 1. The number travels with the text so
// that later errors can name it.
struct Line {
    Utf16 text;
    int number;
};

bool IsBlank(OLECHAR c) { return c == ' ' || c == '\t'; }

Utf16 Trimmed(const Utf16& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// Splits at "\r\n", "\n" or a lone "\r", as the registry editor does.
template <typename String>
std::vector<String> SplitLines(const String& text) {
    // Starting with one line means that even an empty text yields one, which is why DecodeLines
    // can read raw[0] unchecked. A line end at the very end adds an empty last line, which the
    // parser skips.
    std::vector<String> lines(1);
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = text[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            lines.emplace_back();
            continue;
        }
        lines.back() += c;
    }
    return lines;
}

std::optional<RegFileError> DecodeLines(std::string_view bytes, std::vector<Line>& lines, RegFormat& format) {
    // substr shortens the count to what is there, so a file shorter than the prefix compares
    // unequal and needs no length test.
    const auto starts = [&bytes](std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; };
    if (starts("\xFE\xFF")) return RegFileError{1, "the file is UTF-16 big-endian; the registry editor writes little-endian"};
    if (starts("\xFF\xFE")) {
        if (bytes.size() % 2 != 0) return RegFileError{1, "the file is UTF-16 but ends in half a character"};
        Utf16 text;
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            // The low byte comes first: 5B 00 is '['. The casts to uint8_t keep a byte of 0x80 or
            // more from being sign-extended into the upper half.
            text += static_cast<OLECHAR>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8);
        }
        int number = 0;
        for (Utf16& line : SplitLines(text)) lines.push_back({std::move(line), ++number});
        std::string header;
        // Only the format is decided here. A header that is neither of the two leaves Version5 and
        // is refused by ParseRegFile.
        if (!lines.empty() && Utf16ToUtf8(Trimmed(lines[0].text), header)) {
            format = header == kRegedit4 ? RegFormat::Regedit4 : RegFormat::Version5;
        }
        return std::nullopt;
    }
    // The mark has to go before the lines are split, or it would stand in front of the header and
    // keep it from matching.
    if (starts("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    const std::vector<std::string> raw = SplitLines(std::string(bytes));
    // Without a byte-order mark the header says how to read the rest: the older format is the
    // single-byte code page's, the newer one UTF-8.
    Utf16 first = Trimmed(Cp1252ToUtf16(raw[0]));
    // Both headers are ASCII, so reading the first line as Windows-1252 recognises them whatever
    // encoding follows. An unknown header counts as Version5 here, so a line that is not UTF-8 is
    // reported before the header is.
    format = first == Widen(kRegedit4) ? RegFormat::Regedit4 : RegFormat::Version5;
    int number = 0;
    for (const std::string& line : raw) {
        ++number;
        Utf16 text;
        if (format == RegFormat::Regedit4) {
            text = Cp1252ToUtf16(line);
        } else if (!Utf8ToUtf16(line, text)) {
            return RegFileError{number, "the text is not UTF-8 (a \"Windows Registry Editor Version 5.00\" file without a byte-order mark is read as UTF-8)"};
        }
        lines.push_back({std::move(text), number});
    }
    return std::nullopt;
}

// A quoted text starting at text[at] == '"': its content in out, at past the closing quote.
// Escapes: \\ and \" everywhere, \n (a line end) in data.
std::optional<std::string> ReadQuoted(const Utf16& text, size_t& at, Utf16& out, bool data) {
    out.clear();
    // Skips the opening quote without looking at it; the caller has made sure that it is there.
    for (++at; at < text.size(); ++at) {
        const OLECHAR c = text[at];
        if (c == '"') {
            ++at;
            return std::nullopt;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash as the last character has nothing to escape, and the text is reported as not
        // closed.
        if (++at >= text.size()) break;
        const OLECHAR escaped = text[at];
        if (escaped == '\\' || escaped == '"') {
            out += escaped;
        } else if (escaped == 'n' && data) {
            out += static_cast<OLECHAR>('\n');
        } else {
            return "unknown escape \\" + MessageText(Utf16(1, escaped)) + " (a text knows \\\\, \\\" and \\n)";
        }
    }
    return std::string("a quoted text is not closed");
}

// Requires at <= text.size(), since the unsigned subtraction would wrap otherwise. Letter case is
// ignored, so "DWORD:" is recognised too.
bool StartsWith(const Utf16& text, size_t at, std::string_view ascii) {
    if (text.size() - at < ascii.size()) return false;
    return EqualsIgnoringAsciiCase(text.substr(at, ascii.size()), ascii);
}

// Expects a trimmed line that starts with a quote, as ParseRegFile hands it over. The result is
// empty on success and otherwise the reason, to which the caller adds the line number.
std::optional<std::string> ParseValue(const Utf16& text, RegValue& value) {
    size_t at = 0;
    if (auto problem = ReadQuoted(text, at, value.name, false)) return "the value name: " + *problem;
    while (at < text.size() && IsBlank(text[at])) ++at;
    if (at >= text.size() || text[at] != '=') return std::string("a value name is followed by '='");
    ++at;
    while (at < text.size() && IsBlank(text[at])) ++at;
    const std::string name = "value \"" + MessageText(value.name) + "\"";
    if (at < text.size() && text[at] == '"') {
        if (auto problem = ReadQuoted(text, at, value.text, true)) return name + ": " + *problem;
        while (at < text.size() && IsBlank(text[at])) ++at;
        // The line was trimmed and the blanks after the quote are passed, so whatever is left does
        // not belong to the value.
        if (at != text.size()) return name + ": text follows the closing quote";
        return std::nullopt;
    }
    if (at < text.size() && text[at] == '-') return name + " is deleted (=-); an import only adds entries";
    // These kinds are recognised just to name them in the refusal. "hex(" is listed without a
    // colon to cover each numbered form: for hex(2):25,00 the text up to the colon gives "hex(2)".
    for (const char* kind : {"dword:", "hex:", "hex(", "qword:"}) {
        if (StartsWith(text, at, kind)) {
            const size_t colon = text.find(':', at);
            const std::string form = MessageText(text.substr(at, colon == Utf16::npos ? text.size() - at : colon - at));
            return name + " is " + form + " data; a service registry's values are text (REG_SZ, \"...\")";
        }
    }
    return name + ": the data is neither quoted text nor a known type";
}

std::string Escaped(const Utf16& text) {
    std::string out;
    for (const OLECHAR c : text) {
        if (c == '\\') out += "\\\\";
        else if (c == '"') out += "\\\"";
        else if (c == '\n') out += "\\n";
        else out += MessageText(Utf16(1, c));
    }
    return out;
}

// The reverse of what ReadQuoted undoes: C:\a becomes C:\\a. A line feed has to be written as \n,
// because a raw one would break the value over two lines when the file is read again.
Utf16 EscapedUtf16(const Utf16& text) {
    Utf16 out;
    for (const OLECHAR c : text) {
        if (c == '\\') out += Widen("\\\\");
        else if (c == '"') out += Widen("\\\"");
        else if (c == '\n') out += Widen("\\n");
        else out += c;
    }
    return out;
}

}  // namespace

std::optional<RegFileError> ParseRegFile(std::string_view bytes, RegFile& out) {
    // Old content is dropped first. After an error, out still holds the keys read up to that line,
    // so a caller should use it only on success.
    out = RegFile{};
    std::vector<Line> lines;
    if (auto error = DecodeLines(bytes, lines, out.format)) return error;
    const Utf16 header = lines.empty() ? Utf16() : Trimmed(lines[0].text);
    if (header != Widen(kVersion5) && header != Widen(kRegedit4)) {
        return RegFileError{1, "not a registry file: the first line is \"Windows Registry Editor Version 5.00\" or \"REGEDIT4\""};
    }
    for (size_t i = 1; i < lines.size(); ++i) {
        const Utf16 text = Trimmed(lines[i].text);
        const int number = lines[i].number;
        if (text.empty() || text[0] == ';' || text[0] == '#') continue;
        if (text[0] == '[') {
            // This also refuses a lone "[", whose last character is the bracket itself. The text
            // therefore has at least two characters below and size() - 2 cannot wrap; "[]" gives
            // an empty path.
            if (text.back() != ']') return RegFileError{number, "a key's line ends with ']'"};
            if (text.size() > 1 && text[1] == '-') return RegFileError{number, "[-...] deletes a key; an import only adds entries"};
            out.keys.push_back({text.substr(1, text.size() - 2), number, {}});
            continue;
        }
        if (text[0] == '@') return RegFileError{number, "the default value (@) is not part of a service registry entry"};
        if (text[0] != '"') return RegFileError{number, "neither a key ([...]), a value (\"name\"=...) nor a comment (;)"};
        if (out.keys.empty()) return RegFileError{number, "a value before the first key"};
        RegValue value;
        value.line = number;
        if (auto problem = ParseValue(text, value)) return RegFileError{number, *problem};
        // The value goes to the key opened last; the test for an empty key list above is what
        // makes back() valid.
        out.keys.back().values.push_back(std::move(value));
    }
    return std::nullopt;
}

bool FormatRegFile(const RegFile& file, std::string& bytes, std::string& problem) {
    constexpr char kEnd[] = "\r\n";
    Utf16 text = Widen(file.format == RegFormat::Version5 ? kVersion5 : kRegedit4) + Widen(kEnd);
    for (const RegKey& key : file.keys) {
        // Each key starts with an empty line, which also parts the first one from the header.
        text += Widen(kEnd) + Widen("[") + key.path + Widen("]") + Widen(kEnd);
        for (const RegValue& value : key.values) {
            text += Widen("\"") + EscapedUtf16(value.name) + Widen("\"=\"") + EscapedUtf16(value.text) + Widen("\"") + Widen(kEnd);
        }
    }
    text += Widen(kEnd);

    bytes.clear();
    if (file.format == RegFormat::Version5) {
        // The byte-order mark, then each unit low byte first, whatever the machine's own order.
        // Every UTF-16 unit has a form here, so this branch cannot fail.
        bytes = "\xFF\xFE";
        for (const OLECHAR c : text) {
            bytes += static_cast<char>(static_cast<uint16_t>(c) & 0xFF);
            bytes += static_cast<char>(static_cast<uint16_t>(c) >> 8);
        }
        return true;
    }
    if (Utf16ToCp1252(text, bytes)) return true;
    // Name the first text that does not fit the single-byte code page.
    for (const RegKey& key : file.keys) {
        for (const RegValue& value : key.values) {
            std::string ignored;
            // The conversion of the whole text tells only that something did not fit, so each
            // value is converted again by itself to find the one to name; the result is thrown
            // away.
            if (!Utf16ToCp1252(value.text, ignored)) {
                problem = "value " + MessageText(value.name) + " of [" + MessageText(key.path) + "] (\"" + Escaped(value.text) +
                          "\") has characters that Windows-1252 lacks; export without --regedit4";
                return false;
            }
        }
    }
    problem = "a key name has characters that Windows-1252 lacks; export without --regedit4";
    return false;
}

}  // namespace qorreg
