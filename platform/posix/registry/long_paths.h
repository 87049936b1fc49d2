// How the database is given the store's name. Its own file access keeps a path in 512 bytes
// (and overruns its buffers past them); a store further down is given to it through this
// process's descriptor of the store's folder, a short name for the same file.
#pragma once

#include <cstddef>
#include <string>

namespace qor::registry {

// The longest path of a store: its log files' names, four bytes longer, must still fit the
// system's limit on a path.
size_t LongestStorePath();

// The database's file access for the store: the system's own, except that a name is taken as
// the full path it is (the store is found with every link resolved already, and its short name
// through the folder's descriptor must stay as it is); null when it cannot be set up.
const char* StoreFileAccess();

// The name the database opens the store at path by, folder being a descriptor of the store's
// folder that stays open as long as the database does: the path itself where the database
// takes it, else the store's name through the descriptor; empty when neither serves.
std::string DatabaseName(const std::string& path, int folder, const std::string& name);

}  // namespace qor::registry
