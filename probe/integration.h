#pragma once

namespace qorprobe {

inline constexpr int kPassed = 0;
inline constexpr int kFailed = -1;

// Runs the test from its first step; the exit status of the program.
int RunIntegrationExample();

}  // namespace qorprobe
