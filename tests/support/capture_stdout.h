// What a piece of a test writes to standard output, caught through the stream.
#pragma once

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace qortest {

// Runs f and returns what it wrote to standard output.
template <typename F>
std::string CaptureStdout(F&& f) {
    fflush(stdout);
    testing::internal::CaptureStdout();
    f();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

}  // namespace qortest
