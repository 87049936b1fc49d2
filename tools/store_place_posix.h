// qorreg's own files beside the POSIX registry store: the lock that keeps its writers apart and
// the record of an import under way. They follow the store's rules: made by this user alone,
// never reached through a symbolic link, writable by no one else.
#pragma once

#include <string>

#include "descriptor_posix.h"

namespace qorreg {

// The store file the platform's registry opens, by the platform's own rule: the file named by
// QOR_REGISTRY (or --registry), else the machine's.
std::string StoreFilePath();

// The name of a file of qorreg's own beside the store ("<store>.qorreg-lock"); empty when there
// is no store.
std::string BesideStore(const char* suffix);

// Opens a file of qorreg's own with flags (O_CREAT makes it 0600 when missing): never through a
// symbolic link, and only a regular file of this user's, of one name, that no one else may
// write. The descriptor, or an empty one with errno_out set and why in problem.
Descriptor OpenOwnFile(const std::string& path, int flags, std::string& problem, int& errno_out);

}  // namespace qorreg
