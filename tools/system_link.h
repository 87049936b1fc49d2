// The system's own interfaces, through which qorreg publishes, unpublishes and connects: the
// System Manager, its registry and the registries of the systems it connects.
#pragma once

#include "qor/object.h"
#include "qor/qor.h"

namespace qorreg {

// The System Manager with its registry and the allocator of the texts it hands out.
struct ManagerLink {
    qor::ComPtr<IqorSystemManager> manager;
    qor::ComPtr<IqorServiceRegistry> registry;
    qor::ComPtr<IMalloc> allocator;

    HRESULT Connect();
    // The registry of a system, reached through the connected system itself.
    HRESULT SystemRegistry(const GUID& system, qor::ComPtr<IqorServiceRegistry>& out) const;
};

}  // namespace qorreg
