/*
 * Builds the text and JSON forms of finished reports, for one module or for all installed ones,
 * and returns them as strings for the caller to print. The outcome of a module is judged in a
 * fixed order: unloadable, then no entry point, then the number of failed checks. Both forms of
 * the installed list count twice: within a row the numbers are checks, at the end they are
 * modules.
 */
#include "output.h"

#include <algorithm>

namespace qorcheck {

namespace {

// The order matters: a missing entry point also shows as a failed export check, so testing the
// count first would call it just "failed".
std::string Result(const ModuleReport& report) {
    if (!report.unloadable.empty()) return "unloadable";
    if (report.noEntryPoint) return "no entry point";
    return report.Failed() == 0 ? "passed" : "failed";
}

std::string ChecksJson(const ModuleReport& report) {
    std::string json = "[";
    for (size_t i = 0; i < report.results.size(); ++i) {
        const CheckResult& result = report.results[i];
        // The std::string in the middle is needed, as two character literals cannot be added. The
        // separator goes before every element but the first.
        json += (i == 0 ? "" : ", ") + std::string("{\"name\": ") + JsonString(result.name) +
                ", \"passed\": " + (result.passed ? "true" : "false");
        // The "failure" key is there only for a failed check.
        if (!result.passed) json += ", \"failure\": " + JsonString(result.failure);
        json += "}";
    }
    return json + "]";
}

// Two members without braces, for the callers to place inside an object of their own.
std::string Counts(const ModuleReport& report) {
    return "\"passed\": " + std::to_string(report.results.size() - report.Failed()) + ", \"failed\": " + std::to_string(report.Failed());
}

// Widths are counted in UTF-8 characters, not bytes.
size_t Characters(const std::string& text) {
    size_t characters = 0;
    // A byte of the form 10xxxxxx continues a character and is not counted. "é" is C3 A9: C3 masks
    // to C0 and counts, A9 masks to 80 and does not, so the width is 1.
    for (const char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return characters;
}

std::string Padded(const std::string& text, size_t width) {
    const size_t characters = Characters(text);
    // Longer text is kept whole. The comparison also keeps the unsigned subtraction from wrapping:
    // "abc" gets two spaces for width 5 and none for width 2.
    return text + std::string(width > characters ? width - characters : 0, ' ');
}

// The table's form of Result, with the share that passed: ten checks with one failure give "failed
// 9/10".
std::string RowResult(const ModuleReport& report) {
    if (!report.unloadable.empty()) return "unloadable";
    if (report.noEntryPoint) return "no entry point";
    const size_t total = report.results.size();
    const size_t failed = report.Failed();
    return (failed == 0 ? "passed " : "failed ") + std::to_string(total - failed) + "/" + std::to_string(total);
}

}  // namespace

// Has no wording for a module that did not load; CheckOne reports that case itself and does not
// come here in text mode.
std::string ModuleText(const ModuleReport& report) {
    std::string text;
    for (const CheckResult& result : report.results) {
        text += result.passed ? "PASS " + result.name + "\n" : "FAIL " + result.name + ": " + result.failure + "\n";
    }
    const std::string what = report.module + " as " + TypeName(report.target.type);
    // The lines of the checks already made are kept, but the sentence replaces the totals.
    if (report.noEntryPoint) return text + what + ": not checked further, it has no entry point QOR_GetServiceObject\n";
    const size_t failed = report.Failed();
    return text + what + ": " + std::to_string(report.results.size()) + " checks, " + std::to_string(report.results.size() - failed) +
           " passed, " + std::to_string(failed) + " failed\n";
}

std::string ModuleJson(const ModuleReport& report) {
    std::string json = "{\"module\": " + JsonString(report.module) + ", \"type\": " + JsonString(TypeName(report.target.type)) +
                       ", \"result\": " + JsonString(Result(report));
    // "error" appears only for a module that did not load; "checks" and the counts are always
    // written.
    if (!report.unloadable.empty()) json += ", \"error\": " + JsonString(report.unloadable);
    return json + ", \"checks\": " + ChecksJson(report) + ", " + Counts(report) + "}\n";
}

std::string InstalledText(const std::vector<InstalledRow>& rows, const std::vector<std::string>& problems) {
    struct Cells {
        std::string entry, registry, type, module, result, failure;
    };
    // The headings are the first row, so they are measured and padded like the rest.
    std::vector<Cells> cells{{"ENTRY", "REGISTRY", "TYPE", "MODULE", "RESULT", "FIRST FAILURE"}};
    for (const InstalledRow& row : rows) {
        // Only the first eight characters of a system's key are shown, the GUID's first group, to
        // keep the column narrow. The JSON form gives the whole key.
        cells.push_back({GuidText(row.entry.key), row.registry == "manager" ? "manager" : "system " + row.registry.substr(0, 8),
                         TypeName(row.entry.type), row.entry.location, RowResult(row.report), row.report.FirstFailure()});
    }
    // Five widths for six columns: the failure text comes last and needs no padding.
    size_t widths[5] = {};
    for (const Cells& c : cells) {
        const std::string* columns[] = {&c.entry, &c.registry, &c.type, &c.module, &c.result};
        for (size_t i = 0; i < 5; ++i) widths[i] = std::max(widths[i], Characters(*columns[i]));
    }
    std::string text;
    for (const Cells& c : cells) {
        // A row without a failure would end in padding and the separator, so trailing spaces are
        // taken off below.
        std::string line = Padded(c.entry, widths[0]) + "  " + Padded(c.registry, widths[1]) + "  " + Padded(c.type, widths[2]) + "  " +
                           Padded(c.module, widths[3]) + "  " + Padded(c.result, widths[4]) + "  " + c.failure;
        while (!line.empty() && line.back() == ' ') line.pop_back();
        text += line + "\n";
    }
    size_t failed = 0;
    for (const InstalledRow& row : rows) failed += row.report.Passed() ? 0 : 1;
    for (const std::string& problem : problems) text += "problem: " + problem + "\n";
    // Three rows with one failure and one problem read "3 entries: 2 passed, 1 failed, 1 registry
    // not listed whole". The problem part is left out when there are none.
    text += std::to_string(rows.size()) + (rows.size() == 1 ? " entry: " : " entries: ") + std::to_string(rows.size() - failed) +
            " passed, " + std::to_string(failed) + " failed" +
            (problems.empty() ? "" : ", " + std::to_string(problems.size()) + " registry not listed whole") + "\n";
    return text;
}

std::string InstalledJson(const std::vector<InstalledRow>& rows, const std::vector<std::string>& problems) {
    std::string json = "{\"entries\": [";
    size_t failed = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        const InstalledRow& row = rows[i];
        const ModuleReport& report = row.report;
        failed += report.Passed() ? 0 : 1;
        // An empty text is written as null, so the "first_failure" key is present in every entry.
        const std::string first = report.FirstFailure();
        json += (i == 0 ? "" : ", ") + std::string("{\"entry\": ") + JsonString(GuidText(row.entry.key)) +
                ", \"registry\": " + JsonString(row.registry) + ", \"type\": " + JsonString(TypeName(row.entry.type)) +
                ", \"module\": " + JsonString(row.entry.location) + ", \"result\": " + JsonString(Result(report)) + ", " +
                Counts(report) + ", \"first_failure\": " + (first.empty() ? "null" : JsonString(first)) +
                ", \"checks\": " + ChecksJson(report) + "}";
    }
    json += "], \"problems\": [";
    for (size_t i = 0; i < problems.size(); ++i) json += (i == 0 ? "" : ", ") + JsonString(problems[i]);
    // These totals count modules; registry problems are not in them, only in the list before.
    return json + "], \"passed\": " + std::to_string(rows.size() - failed) + ", \"failed\": " + std::to_string(failed) + "}\n";
}

}  // namespace qorcheck
