/*
 * Connects to the System Manager and takes its registry and allocator from it; SystemRegistry
 * needs a successful Connect first.
 */
#include "system_link.h"

namespace qorreg {

HRESULT ManagerLink::Connect() {
    HRESULT hr = qorConnectSystemManager(0, 0, nullptr, QOR_ENCODING_DEFAULT, nullptr, &IID_IqorSystemManager, manager.PutVoid());
    // Any result but S_OK ends the sequence, leaving the later pointers unset by this call.
    if (hr != S_OK) return hr;
    hr = manager.As(IID_IqorServiceRegistry, registry);
    if (hr != S_OK) return hr;
    return manager->GetMalloc(&IID_IMalloc, allocator.PutVoid());
}

HRESULT ManagerLink::SystemRegistry(const GUID& system, qor::ComPtr<IqorServiceRegistry>& out) const {
    return manager->ConnectSystem(&system, nullptr, &IID_IqorServiceRegistry, out.PutVoid());
}

}  // namespace qorreg
