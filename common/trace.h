// Trace lines: every traced operation writes one line to standard output at its start. Each line
// reaches the operating system whole, in one write of its own, after whatever the client left in
// the stream's buffer: so lines keep their order with the client's output on that stream whether
// it is a pipe, a file or a character device. Writing through the stream instead would take one
// write per character where the Windows C runtime leaves a stream unbuffered (a console, NUL),
// and could split a line across two writes where it buffers.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "qor/platform.h"

namespace qor {

namespace detail {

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

inline void WriteTraceLine(const char* line, size_t length) {
    if (length == 0) return;
    const StreamLock lock(stdout);
    std::fflush(stdout);
    QorWriteStreamDescriptor(stdout, line, length);
}

}  // namespace detail

inline void Trace(const char* line) { detail::WriteTraceLine(line, std::strlen(line)); }

// A trace line with values: formatted in full first, then written as one piece.
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
inline void TraceF(const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n < 0) return;
    const size_t length = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
    detail::WriteTraceLine(line, length);
}

}  // namespace qor
