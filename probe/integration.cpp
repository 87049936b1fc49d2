// The test "IntegrationExample": every interface of an installation, in a fixed order.
#include "integration.h"

#include <cstdio>

#include "interfaces.h"
#include "steps.h"
#include "string_check.h"

namespace qorprobe {

int RunIntegrationExample() {
    std::printf("BEGIN IntegrationExample\n");
    IMalloc* allocator = nullptr;
    if (CoGetMalloc(1, &allocator) != S_OK || allocator == nullptr) {
        std::printf("ERROR: Test client failed on CoGetMalloc\n");
        return kFailed;
    }
    // Before the system is reached nothing is released: a failure here ends the test at once.
    if (!CheckStringLayout(allocator)) return kFailed;

    Interfaces held;
    held.allocator.Attach(allocator);
    const bool passed = ConnectSystemManager(held) && TakeFirstSystem(held) && CheckSystemInterfaces(held) &&
                        CheckProperties(held) && CheckDocSpaces(held);
    if (!passed) {
        held.ReleaseAll();
        return kFailed;
    }
    std::printf("-->SUCCESSFULLY COMPLETED IntegrationExample<--\n");
    held.ReleaseAll();
    return kPassed;
}

}  // namespace qorprobe
