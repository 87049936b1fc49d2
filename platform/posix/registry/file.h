// Where the emulated HKEY_LOCAL_MACHINE lives, and the file made ready before the database
// is opened on it.
#pragma once

#include <string>

#include "qor/platform.h"

namespace qor::registry {

struct StoreFile {
    std::string path;
    bool readOnly = false;
    // No write permission at all: no process of this layer writes the file, not even the
    // superuser's.
    bool neverWritten = false;
};

// The file named by QOR_REGISTRY, else the machine's. Missing folders and a missing file are
// created private to their owner (0700, 0600), or for the machine's store readable by every
// user (0755, 0644); an existing file writable by others loses those bits. A file this process may not write, or one without any write permission (which
// even the superuser honours here), is taken read-only.
LONG PrepareStoreFile(StoreFile* file);

// The database keeps a log and an index beside the store, made with the store's permissions.
// Here they outlive every connection, so a store whose permissions changed since (shared for
// reading, say) hands them on when a writer opens it. Only files of this user are changed.
void MatchCompanionModes(const std::string& path);

}  // namespace qor::registry
