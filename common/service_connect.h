// Connecting services: the module named by a registry entry is bound once per library and its
// QOR_GetServiceObject called with the caller's context, allocator, owner and locale.
#pragma once

#include "module_table.h"
#include "qor/qor.h"
#include "service_registry.h"

namespace qor {

// Connects the service with this identifier and type. The encoding argument is not used: the
// module always receives 1000. Returns the module's result unchanged, or why it could not be
// reached (0x8004021A when no entry names the service).
HRESULT ConnectServiceById(const GUID* id, const GUID* type, int32_t encoding, uint32_t context, IMalloc* allocator,
                           IUnknown* owner, const OLECHAR* locale, const GUID* iid, CqorServiceRegistry* registry, void** out,
                           ServiceModuleTable& table = ServiceModules());

// Connects the service of a known registry entry, passing on the entry's own identifiers and
// encoding (which must be the registry's).
HRESULT ConnectServiceByEntry(const GUID* key, uint32_t context, IMalloc* allocator, IUnknown* owner, const OLECHAR* locale,
                              const GUID* iid, CqorServiceRegistry* registry, void** out,
                              ServiceModuleTable& table = ServiceModules());

}  // namespace qor
