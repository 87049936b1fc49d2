// State of the process that every module shares, held by the platform library that they all load.
#include "qor/platform.h"

namespace {
LONG volatile traceChoiceGeneration = 0;
}  // namespace

QOR_PLATFORM_API LONG volatile* QorTraceChoiceGeneration() { return &traceChoiceGeneration; }
