#include "trace.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>

#include "qor/text.h"

namespace qor {

namespace {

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

LONG Load(LONG volatile* word) { return std::atomic_ref<LONG>(*const_cast<LONG*>(word)).load(std::memory_order_acquire); }

// This library's copy of the process's choice. The variable is read at the library's first line
// and again whenever the process's counter of changes has moved since: a line in between costs
// one read of the counter.
class TraceState {
public:
    void Write(const char* line, size_t length) {
        if (generation_ == nullptr || Load(generation_) != seen_.load(std::memory_order_acquire)) Refresh();
        switch (target_.load(std::memory_order_acquire)) {
            case TraceTarget::Off:
                return;
            case TraceTarget::StandardError:
                WriteToStream(stderr, line, length);
                return;
            case TraceTarget::File:
                WriteToFile(line, length);
                return;
            case TraceTarget::StandardOutput:
            case TraceTarget::Unknown:
                WriteToStream(stdout, line, length);
                return;
        }
    }

private:
    void Refresh() {
        const std::lock_guard<std::mutex> hold(mutex_);
        // Read before the variable: a change after this read is seen at the next line.
        const LONG generation = generation_ != nullptr ? Load(generation_) : 0;
        const char* text = std::getenv(kTraceVariable);
        const TraceChoice choice = ParseTraceChoice(text);
        if (choice.target == TraceTarget::Unknown && (!unknownReported_ || unknown_ != text)) {
            unknown_ = text;
            unknownReported_ = true;
            Notice(std::string("qor: ") + kTraceVariable + "=\"" + text +
                   "\" names no place for trace lines (stdout, stderr, off or file:PATH); they go to standard output\n");
        }
        if (choice.target == TraceTarget::File && (!fileChosen_ || path_ != choice.path)) Open(choice.path);
        target_.store(choice.target, std::memory_order_release);
        seen_.store(generation, std::memory_order_release);
    }

    // The stream stays open while the choice names this file; the caller holds the lock.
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

    void WriteToFile(const char* line, size_t length) {
        const std::lock_guard<std::mutex> hold(mutex_);
        if (file_ != nullptr) QorWriteStreamDescriptor(file_, line, length);
        else WriteToStream(stderr, line, length);  // kept off standard output, as asked
    }

    // Without the process's counter the variable is read at every line.
    LONG volatile* const generation_ = QorTraceChoiceGeneration();
    std::atomic<LONG> seen_{-1};  // no count the process has had yet: the first line reads
    std::atomic<TraceTarget> target_{TraceTarget::StandardOutput};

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
    if (text == nullptr || *text == '\0' || EqualsIgnoringAsciiCase(text, "stdout")) return choice;
    if (EqualsIgnoringAsciiCase(text, "stderr")) {
        choice.target = TraceTarget::StandardError;
    } else if (EqualsIgnoringAsciiCase(text, "off")) {
        choice.target = TraceTarget::Off;
    } else if (StartsWithIgnoringAsciiCase(text, "file:") && text[5] != '\0') {
        choice.target = TraceTarget::File;
        choice.path = text + 5;
    } else {
        choice.target = TraceTarget::Unknown;
    }
    return choice;
}

void NoteTraceChoiceChanged() {
    if (LONG volatile* generation = QorTraceChoiceGeneration()) InterlockedIncrement(generation);
}

namespace detail {

void WriteTraceLine(const char* line, size_t length) {
    if (length == 0) return;
    State().Write(line, length);
}

}  // namespace detail

}  // namespace qor
