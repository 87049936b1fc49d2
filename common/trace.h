// Trace lines: every traced operation writes one line to standard output at its start. Each
// line is handed to the C runtime whole, in one call, so that an unbuffered stream writes it in
// one piece and a buffered one keeps it in order with the client's own output on that stream.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace qor {

inline void Trace(const char* line) { std::fwrite(line, 1, std::strlen(line), stdout); }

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
    std::fwrite(line, 1, length, stdout);
}

}  // namespace qor
