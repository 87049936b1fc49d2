// Processor time of the calling thread (the one that runs the cases), Windows: kernel and user
// time in 100 ns ticks.
#include <windows.h>

#include "harness_internal.h"

namespace benchmark::internal {

double ThreadCpuSeconds() {
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
    auto ticks = [](const FILETIME& t) {
        return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
    };
    return (ticks(kernel) + ticks(user)) * 1e-7;
}

}  // namespace benchmark::internal
