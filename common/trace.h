// Trace lines: every traced operation writes one line to standard output at its start.
#pragma once

#include <cstdio>

namespace qor {
inline void Trace(const char* line) { std::fputs(line, stdout); }
}  // namespace qor
