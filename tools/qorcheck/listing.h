// The entries of an installed registry, as a client reads them through IqorServiceRegistry.
#pragma once

#include <string>
#include <vector>

#include "qor/object.h"

namespace qorcheck {

struct ListedEntry {
    GUID key{};
    GUID id{};
    GUID type{};
    std::string location;  // UTF-8
    bool hasProfile = false;
    std::string profile;  // UTF-8
};

// Walks the registry with FindServiceEntry, in key order, freeing its texts with the allocator:
// the code that ended the walk (QORRC_AT_ENUM_END at the end of the registry, E_ACCESSDENIED when
// its key does not exist or a read failed).
HRESULT ListRegistry(IqorServiceRegistry* registry, IMalloc* allocator, std::vector<ListedEntry>& entries);

// The line that carries an entry from the listing process, and back.
std::string EntryLine(const ListedEntry& entry);
bool ParseEntryLine(const std::string& rest, ListedEntry& entry);

}  // namespace qorcheck
