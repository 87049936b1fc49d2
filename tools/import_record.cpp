/*
 * Turns an ImportRecord into tab-separated lines between a header and an end line, and reads such
 * text back. FormatRecord blanks the separators inside each field, so that Fields can split a line
 * without any escapes. ParseRecord takes one newline-ended line at a time and stops at the end
 * line, so whatever follows a whole record is left unread.
 */
#include "import_record.h"

namespace qorreg {

namespace {

constexpr std::string_view kHeader = "qorreg import record 1";
constexpr std::string_view kEnd = "end";

// The record's lines hold names as they are; a tab or a line end in a file's name becomes a space.
std::string OneField(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    }
    return out;
}

std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    // A line without a tab gives one field and an empty line one empty field, so fields[0] exists
    // for ParseRecord in either case.
    for (size_t start = 0;;) {
        const size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) return fields;
        start = tab + 1;
    }
}

}  // namespace

std::string FormatRecord(const ImportRecord& record) {
    std::string text = std::string(kHeader) + "\n";
    text += "file\t" + OneField(record.file) + "\n";
    for (const std::string& level : record.levels) text += "level\t" + OneField(level) + "\n";
    for (const auto& [path, name] : record.entries) text += "entry\t" + OneField(path) + "\t" + OneField(name) + "\n";
    return text + std::string(kEnd) + "\n";
}

bool ParseRecord(std::string_view text, ImportRecord& out, size_t& bytes) {
    // Filled as lines are read: after a false return, out may hold part of a record.
    out = ImportRecord{};
    bool first = true;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        if (end == std::string_view::npos) return false;  // a line cut short
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (first) {
            if (line != kHeader) return false;
            first = false;
            continue;
        }
        if (line == kEnd) {
            // Counts the end line's newline too: a record of header and end line alone gives 23 +
            // 4 = 27.
            bytes = start;
            return true;
        }
        const std::vector<std::string_view> fields = Fields(line);
        if (fields[0] == "file" && fields.size() == 2) {
            out.file = fields[1];
        } else if (fields[0] == "level" && fields.size() == 2) {
            out.levels.emplace_back(fields[1]);
        } else if (fields[0] == "entry" && fields.size() == 3) {
            out.entries.emplace_back(fields[1], fields[2]);
        } else {
            return false;
        }
    }
    return false;
}

}  // namespace qorreg
