// The trace choice of the process (QOR_TRACE) set for a scope, and what was there before put back
// at its end, each change announced to the libraries of the process as qorSetTraceOutput does; and
// the files the tests point trace lines at.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>

#include "qor/qor.h"

namespace qortest {

class TraceVariable {
public:
    // Sets QOR_TRACE to value, or removes it for a null value.
    explicit TraceVariable(const char* value) {
        if (const char* old = std::getenv("QOR_TRACE")) saved_ = old;
        Set(value);
    }
    ~TraceVariable() { Set(saved_ ? saved_->c_str() : nullptr); }
    TraceVariable(const TraceVariable&) = delete;
    TraceVariable& operator=(const TraceVariable&) = delete;

    static void Set(const char* value) {
        QorSetEnvironmentVariable("QOR_TRACE", value);
        if (LONG volatile* changes = QorTraceChoiceGeneration()) InterlockedIncrement(changes);
    }
    // The variable now, or nothing when it is unset.
    static std::optional<std::string> Now() {
        const char* value = std::getenv("QOR_TRACE");
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    }

private:
    std::optional<std::string> saved_;
};

// A file in the temporary folder named for this process and purpose, removed when the test ends.
class TraceFile {
public:
    explicit TraceFile(const std::string& purpose)
        : path_(std::filesystem::temp_directory_path() / ("qortest-trace-" + purpose + "-" + std::to_string(RunNumber()) + ".txt")) {
        Remove();
    }
    ~TraceFile() { Remove(); }
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;

    std::string Path() const { return path_.string(); }
    std::string Choice() const { return "file:" + Path(); }
    bool Exists() const { return std::filesystem::exists(path_); }
    void Write(const std::string& text) const { std::ofstream(path_, std::ios::binary) << text; }
    // The file's text, the Windows C runtime's line ends read as "\n".
    std::string Read() const {
        std::ifstream in(path_, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        std::string all = text.str();
        std::string out;
        for (size_t i = 0; i < all.size(); ++i) {
            if (all[i] == '\r' && i + 1 < all.size() && all[i + 1] == '\n') continue;
            out += all[i];
        }
        return out;
    }

private:
    // One number for this process, so that test programs running at once use files of their own.
    static unsigned RunNumber() {
        static const unsigned number = std::random_device{}();
        return number;
    }
    void Remove() const {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }

    std::filesystem::path path_;
};

}  // namespace qortest
