// IqorOIID of the System Object: every decoding is the owner's, so a client holding only the
// system decodes OIIDs exactly as the System Manager that connected it does.
#include "system_object.h"
#include "trace.h"

namespace qor {

// These four lines begin without the tab of every other line of this system; clients see them
// as they stand, "GetObjectId" and "GetObjectIDText" included.
HRESULT STDMETHODCALLTYPE CqorSystemObject::GetDocSpaceId(const OLECHAR* oiid, GUID* out) {
    Trace("Debug: Call to CqorSystemObject::IqorOIID::GetDocSpaceId\n");
    if (!ownerOIID_) return QORRC_NOT_SUPPORTED;
    return ownerOIID_->GetDocSpaceId(oiid, out);
}

HRESULT STDMETHODCALLTYPE CqorSystemObject::GetSystemId(const OLECHAR* oiid, GUID* out) {
    Trace("Debug: Call to CqorSystemObject::IqorOIID::GetSystemId\n");
    if (!ownerOIID_) return QORRC_NOT_SUPPORTED;
    return ownerOIID_->GetSystemId(oiid, out);
}

HRESULT STDMETHODCALLTYPE CqorSystemObject::GetGuid(const OLECHAR* oiid, GUID* out) {
    Trace("Debug: Call to CqorSystemObject::IqorOIID::GetObjectId\n");
    if (!ownerOIID_) return QORRC_NOT_SUPPORTED;
    return ownerOIID_->GetGuid(oiid, out);
}

HRESULT STDMETHODCALLTYPE CqorSystemObject::GetObjectIdText(const OLECHAR* oiid, OLECHAR** out) {
    Trace("Debug: Call to CqorSystemObject::IqorOIID::GetObjectIDText\n");
    if (!ownerOIID_) return QORRC_NOT_SUPPORTED;
    return ownerOIID_->GetObjectIdText(oiid, out);
}

}  // namespace qor
