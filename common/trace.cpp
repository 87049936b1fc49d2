#include "trace.h"

#include <cstdlib>
#include <mutex>
#include <string>

namespace qor {

namespace {

char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether text begins with word (lower case), in any case.
bool StartsWithWord(const char* text, const char* word) {
    for (; *word != '\0'; ++text, ++word) {
        if (FoldAscii(*text) != *word) return false;
    }
    return true;
}

bool IsWord(const char* text, const char* word) {
    return StartsWithWord(text, word) && text[std::strlen(word)] == '\0';
}

// Holds the stream's own lock, so that no other thread's output comes between the flush and the
// line, nor into the middle of the line.
class StreamLock {
public:
    explicit StreamLock(FILE* stream) : stream_(stream) { QorLockStream(stream_); }
    ~StreamLock() { QorUnlockStream(stream_); }
    StreamLock(const StreamLock&) = delete;
    StreamLock& operator=(const StreamLock&) = delete;

private:
    FILE* stream_;
};

void WriteToStream(FILE* stream, const char* line, size_t length) {
    const StreamLock lock(stream);
    std::fflush(stream);
    QorWriteStreamDescriptor(stream, line, length);
}

// A notice of this library's about the choice itself, on standard error.
void Notice(const std::string& text) { WriteToStream(stderr, text.data(), text.size()); }

// What this library keeps for the choices that need more than a stream: the file it appends to,
// and the last unknown value it reported.
class TraceState {
public:
    void WriteToFile(const char* path, const char* line, size_t length) {
        const std::lock_guard<std::mutex> hold(mutex_);
        if (!fileChosen_ || path_ != path) Open(path);
        if (file_ != nullptr) QorWriteStreamDescriptor(file_, line, length);
        else WriteToStream(stderr, line, length);  // kept off standard output, as asked
    }

    void ReportUnknown(const char* text) {
        const std::lock_guard<std::mutex> hold(mutex_);
        if (unknownReported_ && unknown_ == text) return;
        unknown_ = text;
        unknownReported_ = true;
        Notice(std::string("qor: ") + kTraceVariable + "=\"" + text +
               "\" names no place for trace lines (stdout, stderr, off or file:PATH); they go to standard output\n");
    }

private:
    // The stream stays open while the choice names this file.
    void Open(const char* path) {
        if (file_ != nullptr) std::fclose(file_);
        path_ = path;
        fileChosen_ = true;
        file_ = QorOpenAppendStream(path);
        if (file_ == nullptr) {
            Notice(std::string("qor: ") + kTraceVariable + ": cannot append to \"" + path_ +
                   "\"; trace lines go to standard error\n");
        }
    }

    std::mutex mutex_;
    bool fileChosen_ = false;
    std::string path_;
    FILE* file_ = nullptr;
    bool unknownReported_ = false;
    std::string unknown_;
};

// Never destroyed: a line traced while the library or the process goes away still finds it.
TraceState& State() {
    static TraceState& state = *new TraceState;
    return state;
}

}  // namespace

TraceChoice ParseTraceChoice(const char* text) {
    TraceChoice choice;
    if (text == nullptr || *text == '\0' || IsWord(text, "stdout")) return choice;
    if (IsWord(text, "stderr")) {
        choice.target = TraceTarget::StandardError;
    } else if (IsWord(text, "off")) {
        choice.target = TraceTarget::Off;
    } else if (StartsWithWord(text, "file:") && text[5] != '\0') {
        choice.target = TraceTarget::File;
        choice.path = text + 5;
    } else {
        choice.target = TraceTarget::Unknown;
    }
    return choice;
}

namespace detail {

void WriteTraceLine(const char* line, size_t length) {
    if (length == 0) return;
    const char* value = std::getenv(kTraceVariable);
    const TraceChoice choice = ParseTraceChoice(value);
    switch (choice.target) {
        case TraceTarget::Off:
            return;
        case TraceTarget::StandardError:
            WriteToStream(stderr, line, length);
            return;
        case TraceTarget::File:
            State().WriteToFile(choice.path, line, length);
            return;
        case TraceTarget::Unknown:
            State().ReportUnknown(value);
            break;
        case TraceTarget::StandardOutput:
            break;
    }
    WriteToStream(stdout, line, length);
}

}  // namespace detail

}  // namespace qor
