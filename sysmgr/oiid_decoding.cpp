// IqorOIID of the System Manager: decoding of object-identifier text.
#include "system_manager.h"
#include "trace.h"

HRESULT CqorSystemManager::DecodeId(const OLECHAR*, GUID*, OIIDPart) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE CqorSystemManager::GetDocSpaceId(const OLECHAR* oiid, GUID* out) {
    qor::Trace("Debug: Call to CqorSystemManager::IqorOIID::GetDocSpaceId\n");
    return DecodeId(oiid, out, OIIDPart::DocSpace);
}

HRESULT STDMETHODCALLTYPE CqorSystemManager::GetSystemId(const OLECHAR* oiid, GUID* out) {
    qor::Trace("Debug: Call to CqorSystemManager::IqorOIID::GetSystemId\n");
    return DecodeId(oiid, out, OIIDPart::System);
}

HRESULT STDMETHODCALLTYPE CqorSystemManager::GetGuid(const OLECHAR* oiid, GUID* out) {
    qor::Trace("Debug: Call to CqorSystemManager::IqorOIID::GetGuid\n");
    return DecodeId(oiid, out, OIIDPart::Guid);
}

HRESULT STDMETHODCALLTYPE CqorSystemManager::GetObjectIdText(const OLECHAR*, OLECHAR**) {
    qor::Trace("Debug: Call to CqorSystemManager::IqorxOIID::GetObjectIdText\n");
    return E_NOTIMPL;
}
