// Opening the database of the store file, for writing or, where the file may not be written,
// for reading only; the tables made on first use.
#pragma once

#include <sqlite3.h>

#include <memory>

#include "file.h"

namespace qor::registry {

using Database = std::unique_ptr<sqlite3, int (*)(sqlite3*)>;

LONG OpenStore(const StoreFile& file, Database* db);

}  // namespace qor::registry
