// Where the emulated HKEY_LOCAL_MACHINE lives: the store file found and judged before anything of
// it is read, and made only when a write needs it.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "descriptor.h"
#include "qor/platform.h"

namespace qor::registry {

// The store file as this process found it.
struct StoreFile {
    std::string named;  // as QOR_REGISTRY (or the default) names it: what messages show
    std::string path;   // its full path, every link resolved: what the database opens
    std::string name;   // its name in its folder
    Descriptor folder;  // its folder, or the deepest one on the way to it that exists
    bool exists = false;
    // The machine's store, readable by every user, or one of the caller's own, private to them:
    // the modes of the folders and files a write makes for it.
    bool machine = false;
    mode_t folderMode = 0700;
    mode_t fileMode = 0600;

    // For a store that does not exist: ERROR_SUCCESS when a write may make it, else the error
    // a write gets.
    LONG makeError = ERROR_SUCCESS;

    // For one that exists:
    bool readOnly = false;
    // No write permission at all: no process of this layer writes the file, not even the
    // superuser's.
    bool neverWritten = false;
    bool empty = false;   // no bytes yet: the database gives it its tables on first use
    bool logged = false;  // kept with a write-ahead log: readers need its log files
    uid_t owner = 0;
    mode_t mode = 0;
    std::vector<std::string> missingLogs;  // the log files ("-wal", "-shm") not beside it
};

// The file named by QOR_REGISTRY, else the machine's. Nothing is created or changed. The path is
// followed one name at a time, a symbolic link only when it is the caller's or root's and lies
// in a folder that may be trusted; the store, its folder and the
// files the database keeps beside it must be the caller's or root's and writable by no one else
// (a folder others may write only when sticky). A store refused for that answers
// ERROR_ACCESS_DENIED with *problem saying whose it is and why. A store that does not exist (a
// missing folder on the way included) is found with exists false. A file this process may not
// write, or one without any write permission (which even the superuser honours here), is taken
// read-only. A file that is not a database answers ERROR_BADDB.
LONG FindStore(StoreFile* file, std::string* problem);

// Makes the store FindStore found missing: its missing folders, its log files and the file
// holding image (private to their owner, 0700 and 0600, or for the machine's store readable by
// every user, 0755 and 0644), the bytes of a database with its tables. None is made through a
// link or over anything there: the file appears whole or not at all, and what was made is taken
// away again when a later step fails. ERROR_SUCCESS also when another process made the store
// meanwhile.
LONG MakeStore(const StoreFile& found, std::string_view image, std::string* problem);

// Makes the log files missing beside a store this process writes, with the store's permissions,
// before the database opens them: where others may create files (a sticky folder) they would
// otherwise be whoever's came first.
LONG MakeLogFiles(StoreFile* file, std::string* problem);

// The database keeps a log and an index beside the store, made with the store's permissions.
// Here they outlive every connection, so a store whose permissions changed since (shared for
// reading, say) hands them on when a writer opens it. Only files of this user are changed.
void MatchCompanionModes(const std::string& path);

}  // namespace qor::registry
