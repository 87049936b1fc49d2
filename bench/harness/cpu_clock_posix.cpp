// Processor time of the calling thread (the one that runs the cases), POSIX.
#include <ctime>

#include "harness_internal.h"

namespace benchmark::internal {

double ThreadCpuSeconds() {
    timespec t{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0) return 0;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace benchmark::internal
