// Enumeration and connection of the installed systems.
#include "system_manager.h"
#include "trace.h"

HRESULT STDMETHODCALLTYPE CqorSystemManager::ConnectSystem(const GUID*, const OLECHAR*, const GUID*, void**) {
    qor::Trace("\tDebug: Call to CqorSystemManager::IqorSystemManager::ConnectSystem\n");
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CqorSystemManager::EnumerateSystems(const GUID*, void**) {
    qor::Trace("\tDebug: Call to CqorSystemManager::IqorSystemManager::EnumerateSystems\n");
    return E_NOTIMPL;
}
