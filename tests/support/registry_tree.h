// Clearing away registry keys a test made, with the calls every build has.
#pragma once

#include "qor/platform.h"

namespace qortest {

// Deletes the key at path below parent and everything below it; a missing key is no error.
LONG DeleteRegistryTree(HKEY parent, const char* path);

}  // namespace qortest
