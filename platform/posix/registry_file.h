// Where the emulated HKEY_LOCAL_MACHINE lives, and the file made ready before the database
// is opened on it.
#pragma once

#include <string>

#include "qor/platform.h"

namespace qor::registry {

struct StoreFile {
    std::string path;
    bool readOnly = false;
};

// The file named by QOR_REGISTRY, else the user's own under the XDG state folder. Missing
// folders are created 0700 and a missing file 0600; an existing file writable by others loses
// those bits. A file this process may not write, or one without any write permission (which
// even the superuser honours here), is taken read-only.
LONG PrepareStoreFile(StoreFile* file);

}  // namespace qor::registry
