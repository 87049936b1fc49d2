// The console table and the JSON document, in the layout the benchmark library writes (the
// fields qor's tools read, and a few more).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <iomanip>
#include <limits>
#include <memory>
#include <sstream>

#include "harness_internal.h"

namespace benchmark::internal {

namespace {

// Tells how this source file was compiled: NDEBUG is tested here, not in the cases being measured.
const char* BuildType() {
#ifdef NDEBUG
    return "release";
#else
    return "debug";
#endif
}

std::string UtcDate() {
    const std::time_t now = std::time(nullptr);
    // Stays empty when gmtime fails, so the date is then an empty string. The offset in the format
    // can be fixed text because gmtime gives UTC.
    char text[40] = {};
    if (const std::tm* t = std::gmtime(&now)) std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S+00:00", t);
    return text;
}

std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string Number(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
    std::ostringstream s;
    // One digit before the point and max_digits10 - 1 after it make 17 significant digits, enough
    // to read the same double back: 0.5 is written as 5.0000000000000000e-01.
    s << std::scientific << std::setprecision(std::numeric_limits<double>::max_digits10 - 1) << value;
    return s.str();
}

// Writes one JSON document across several calls: ReportContext opens the benchmarks array, each
// ReportRuns adds objects to it, and Finalize closes it. The output parses only when they come in
// that order, with the first and last called once.
class JsonReporter final : public BenchmarkReporter {
public:
    void ReportContext(const RunContext& context) override {
        std::ostream& out = GetOutputStream();
        out << "{\n  \"context\": {\n";
        out << "    \"date\": " << Quoted(UtcDate()) << ",\n";
        out << "    \"executable\": " << Quoted(context.executable) << ",\n";
        out << "    \"num_cpus\": " << context.cpus << ",\n";
        out << "    \"library_build_type\": " << Quoted(BuildType());
        // The comma goes in front of each custom pair, so the build type above must be written
        // without one, and no pair leaves a trailing comma.
        for (const auto& [key, value] : context.custom) out << ",\n    " << Quoted(key) << ": " << Quoted(value);
        out << "\n  },\n  \"benchmarks\": [";
        out.flush();
    }

    void ReportRuns(const std::vector<RunReport>& runs) override {
        std::ostream& out = GetOutputStream();
        for (const RunReport& r : runs) {
            // The separator comes before an object, since nothing here knows whether another
            // follows. first_ lives in the reporter because the array continues over several
            // calls.
            out << (first_ ? "\n" : ",\n") << "    {\n";
            first_ = false;
            auto field = [&](const char* key, const std::string& value, bool last = false) {
                out << "      " << Quoted(key) << ": " << value << (last ? "\n" : ",\n");
            };
            field("name", Quoted(r.name));
            field("family_index", std::to_string(r.familyIndex));
            field("per_family_instance_index", std::to_string(r.instanceIndex));
            field("run_name", Quoted(r.runName));
            field("run_type", Quoted(r.aggregate ? "aggregate" : "iteration"));
            field("repetitions", std::to_string(r.repetitions));
            if (r.aggregate) {
                field("threads", "1");
                field("aggregate_name", Quoted(r.aggregateName));
                field("aggregate_unit", Quoted(r.aggregateName == "cv" ? "percentage" : "time"));
            } else {
                field("repetition_index", std::to_string(r.repetitionIndex));
                field("threads", "1");
            }
            // A failed run has no figures: its message is the last field, and the times and
            // counters are left out.
            if (!r.error.empty()) {
                field("error_occurred", "true");
                field("error_message", Quoted(r.error), true);
                out << "    }";
                continue;
            }
            field("iterations", std::to_string(r.iterations));
            field("real_time", Number(r.realTime));
            field("cpu_time", Number(r.cpuTime));
            // JSON allows no comma after the last field, so whichever field ends the object must
            // know it: the time unit, the last counter or the label. With two counters and no
            // label, left falls to 1, then 0, and the second counter closes the object.
            const bool more = !r.counters.empty() || !r.label.empty();
            field("time_unit", Quoted(UnitName(r.unit)), !more);
            size_t left = r.counters.size();
            for (const auto& [key, counter] : r.counters) field(key.c_str(), Number(counter.value), --left == 0 && r.label.empty());
            if (!r.label.empty()) field("label", Quoted(r.label), true);
            out << "    }";
        }
        out.flush();
    }

    void Finalize() override {
        GetOutputStream() << "\n  ]\n}\n";
        GetOutputStream().flush();
    }

private:
    bool first_ = true;
};

// Keeps table cells narrow: 250.7 gives 251, 12.5 gives 12.50, a whole 3 gives 3, and 2500000
// gives 2.5e+06. Zero is kept out of the exponent branch.
std::string Shortened(double value) {
    std::ostringstream s;
    const double magnitude = std::fabs(value);
    if (magnitude != 0 && (magnitude >= 1e6 || magnitude < 1e-3)) s << std::setprecision(3) << value;
    else s << std::fixed << std::setprecision(magnitude >= 100 || value == std::floor(value) ? 0 : 2) << value;
    return s.str();
}

class ConsoleReporter final : public BenchmarkReporter {
public:
    void ReportContext(const RunContext& context) override {
        // The context goes to the error stream, so that the output stream carries the table alone.
        std::ostream& err = GetErrorStream();
        err << UtcDate() << "\nRunning " << context.executable << "\nRun on " << context.cpus << " processors\n";
        err << "Harness: qor's own, the subset of the benchmark library's interface qor's cases use\n";
        for (const auto& [key, value] : context.custom) err << key << ": " << value << "\n";
        err.flush();
    }

    void ReportRuns(const std::vector<RunReport>& runs) override {
        std::ostream& out = GetOutputStream();
        // ReportRuns is called once per instance, but the heading belongs above the first row
        // only.
        if (!headerDone_) {
            const std::string rule(nameWidth_ + 50, '-');
            out << rule << "\n" << std::left << std::setw(static_cast<int>(nameWidth_)) << "Benchmark" << std::right
                << std::setw(13) << "Time" << std::setw(16) << "CPU" << std::setw(13) << "Iterations"
                << " UserCounters...\n"
                << rule << "\n";
            headerDone_ = true;
        }
        for (const RunReport& r : runs) {
            out << std::left << std::setw(static_cast<int>(nameWidth_)) << r.name << std::right;
            if (!r.error.empty()) {
                out << " ERROR OCCURRED: '" << r.error << "'\n";
                continue;
            }
            const char* unit = UnitName(r.unit);
            if (r.aggregateName == "cv") {
                // The coefficient of variation is a ratio, so 0.05 is shown as 5 %; the JSON
                // reporter writes the ratio itself. Both branches fill 30 columns, which keeps the
                // iterations column aligned.
                out << std::setw(12) << Shortened(r.realTime * 100) << " % " << std::setw(12) << Shortened(r.cpuTime * 100)
                    << " % ";
            } else {
                out << std::setw(10) << Shortened(r.realTime) << " " << std::setw(2) << unit << " " << std::setw(12)
                    << Shortened(r.cpuTime) << " " << std::setw(2) << unit << " ";
            }
            // For an aggregate, iterations holds the number of repetitions, so the cell is left
            // blank but still padded.
            out << std::setw(12) << (r.aggregate ? std::string() : std::to_string(r.iterations));
            for (const auto& [key, counter] : r.counters) out << " " << key << "=" << Shortened(counter.value);
            if (!r.label.empty()) out << " " << r.label;
            out << "\n";
        }
        out.flush();
    }

    void Finalize() override {}

private:
    // A minimum width: a longer name is printed whole and pushes its row's columns to the right.
    size_t nameWidth_ = 48;
    bool headerDone_ = false;
};

}  // namespace

// The reporter classes are local to this file, so these two functions are the way to get one.
// runner.cpp declares both by hand; a changed signature must be changed there too.
std::unique_ptr<BenchmarkReporter> MakeConsoleReporter() { return std::make_unique<ConsoleReporter>(); }
std::unique_ptr<BenchmarkReporter> MakeJsonReporter() { return std::make_unique<JsonReporter>(); }

}  // namespace benchmark::internal
