// The table of open registry handles of the process. A handle names a key by its row and
// carries the access it was opened with; it stays valid, and its key may be deleted under
// it, until it is closed.
#pragma once

#include <cstdint>

#include "qor/platform.h"

namespace qor::registry {

struct OpenKey {
    int64_t key = 0;
    REGSAM access = 0;
};

// Null when the table cannot grow.
HKEY AddHandle(const OpenKey& open);
// ERROR_INVALID_HANDLE for anything not handed out by AddHandle, or already closed.
LONG FindHandle(HKEY handle, OpenKey* open);
LONG RemoveHandle(HKEY handle);
LONG CountHandles();

}  // namespace qor::registry
