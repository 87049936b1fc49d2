// Clearing away registry keys a test made, with the calls every build has.
#pragma once

#include "qor/platform.h"

namespace qortest {

// Deletes the key at path below parent and everything below it; a missing key is no error.
LONG DeleteRegistryTree(HKEY parent, const char* path);

// Deletes every entry below HKEY_LOCAL_MACHINE\path (entries hold no subkeys), so that each case
// starts from an empty registry; the key itself may be missing.
void ClearRegistryKey(const char* path);
// The key path made if it is missing, then cleared: a registry that exists and has no entries.
void EmptyRegistryKey(const char* path);

}  // namespace qortest
