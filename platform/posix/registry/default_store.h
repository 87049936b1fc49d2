// Which file holds the emulated HKEY_LOCAL_MACHINE: the one QOR_REGISTRY names, or else the
// machine's, one per machine like HKEY_LOCAL_MACHINE itself, read by every user and written by
// the superuser.
#pragma once

#include <sys/types.h>

#include <string>

namespace qor::registry {

struct StoreLocation {
    std::string path;
    bool machine = false;  // the machine's store, shared by every user
    // For the folders made on the way to the file, and for the file when it is made.
    mode_t folderMode = 0700;
    mode_t fileMode = 0600;
};

// The store of this process. A store of one's own stays private to its owner; the machine's
// is readable by everyone. When the machine's is chosen and a store from the former per-user
// default is still there, says once per process on standard error where it is and how to
// carry it over; nothing is moved.
StoreLocation ChosenStore();

}  // namespace qor::registry
