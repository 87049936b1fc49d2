// Opening the database of the store file, for writing or, where the file may not be written,
// for reading only; the tables made on first use.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>

#include "file.h"

namespace qor::registry {

using Database = std::unique_ptr<sqlite3, int (*)(sqlite3*)>;

// The store FindStore found. A reader that could not keep in step with a writer is refused with
// *problem saying why and what helps. The database may reach the store through file.folder,
// which must then stay open as long as it. *logged says whether the connection reads the store
// through its write-ahead log and the log's index (not so for a store read as an unchanging
// file).
LONG OpenStore(StoreFile& file, Database* db, bool* logged, std::string* problem);

// A database of the store's format holding no keys but the root, for an empty registry; kept in
// this process's memory.
LONG OpenEmptyRegistry(Database* db);

// The bytes of a new store file: the database with its tables, kept with a write-ahead log.
LONG NewStoreImage(std::string* image);

}  // namespace qor::registry
