// Trace lines: every traced operation writes one line at its start. Where the lines go is the
// process's choice, the environment variable QOR_TRACE:
//   unset or empty, "stdout"   standard output (the default)
//   "stderr"                   standard error
//   "off"                      nowhere
//   "file:PATH"                appended to the file PATH, created when missing
// The words are taken in any case. Any other text keeps the default, and the library says so on
// standard error once. Each library of the process has its own copy of this writer; each reads the
// variable at its first line and again after every change announced to the process's counter
// (NoteTraceChoiceChanged, which the System Manager's qorSetTraceOutput calls), so that all of
// them follow one choice while a line costs no search of the environment.
//
// Each line reaches the operating system whole, in one write of its own, after whatever the
// program left in the stream's buffer: so lines keep their order with the program's output on
// that stream whether it is a pipe, a file or a character device. Writing through the stream
// instead would take one write per character where the Windows C runtime leaves a stream
// unbuffered (a console, NUL), and could split a line across two writes where it buffers.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "qor/platform.h"

namespace qor {

inline constexpr char kTraceVariable[] = "QOR_TRACE";

enum class TraceTarget { StandardOutput, StandardError, Off, File, Unknown };

struct TraceChoice {
    TraceTarget target = TraceTarget::StandardOutput;
    const char* path = nullptr;  // for File: the path, within the text read
};

// The choice that a value of QOR_TRACE names (null: the variable is unset).
TraceChoice ParseTraceChoice(const char* text);

// Tells every library of the process that QOR_TRACE has changed: each reads it again at its next
// line.
void NoteTraceChoiceChanged();

namespace detail {
void WriteTraceLine(const char* line, size_t length);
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
