// IqorOIID of the System Manager: decoding of object-identifier text.
#include <cstring>

#include "guid_text.h"
#include "oiid_parser.h"
#include "system_manager.h"
#include "trace.h"

namespace qor {

namespace {

// OIID text is decoded from its first 255 characters, converted to single bytes.
constexpr size_t kOIIDTextLimit = 255;
using OIIDBuffer = char[kOIIDTextLimit + 1];

// The four parts of one OIID, pointing into the buffer it was parsed in.
struct OIIDParts {
    char* systemPart = nullptr;
    char* docSpacePart = nullptr;
    char* objectPart = nullptr;
    char* guidParam = nullptr;
    int32_t status = kOIIDNotAnOIID;

    bool IsOIID() const { return status != kOIIDNotAnOIID; }
};

OIIDParts ParseOIID(const OLECHAR* oiid, OIIDBuffer& text) {
    // Zeroed first: a unit the single-byte conversion cannot represent ends the conversion, and
    // the text then ends cleanly where it stopped. The count it returns is not needed.
    std::memset(text, 0, sizeof text);
    QorWideToNarrow(text, oiid, kOIIDTextLimit);
    text[kOIIDTextLimit] = 0;
    OIIDParts parts;
    parts.status = ParseOIIDText(text, &parts.systemPart, &parts.docSpacePart, &parts.objectPart, &parts.guidParam);
    return parts;
}

}  // namespace

HRESULT CqorSystemManager::DecodeId(const OLECHAR* oiid, GUID* out, OIIDPart part) {
    if (out == nullptr || oiid == nullptr) return E_INVALIDARG;
    OIIDBuffer buffer;
    const OIIDParts parsed = ParseOIID(oiid, buffer);
    if (!parsed.IsOIID()) return part == OIIDPart::DocSpace ? QORRC_BAD_RESOURCE_URL : E_INVALIDARG;

    const char* text = nullptr;
    switch (part) {
        case OIIDPart::System: text = parsed.systemPart; break;
        case OIIDPart::DocSpace: text = parsed.docSpacePart; break;
        case OIIDPart::Guid: text = parsed.guidParam; break;
    }
    if (text == nullptr) return QORRC_ITEM_NOT_FOUND;
    // The identifier is written only when the whole plain form was read.
    return ParsePlainGuidA(text, out) == 0 ? S_OK : QORRC_BAD_RESOURCE_URL;
}

HRESULT STDMETHODCALLTYPE CqorSystemManager::GetDocSpaceId(const OLECHAR* oiid, GUID* out) {
    Trace("Debug: Call to CqorSystemManager::IqorOIID::GetDocSpaceId\n");
    return DecodeId(oiid, out, OIIDPart::DocSpace);
}

HRESULT STDMETHODCALLTYPE CqorSystemManager::GetSystemId(const OLECHAR* oiid, GUID* out) {
    Trace("Debug: Call to CqorSystemManager::IqorOIID::GetSystemId\n");
    return DecodeId(oiid, out, OIIDPart::System);
}

HRESULT STDMETHODCALLTYPE CqorSystemManager::GetGuid(const OLECHAR* oiid, GUID* out) {
    Trace("Debug: Call to CqorSystemManager::IqorOIID::GetGuid\n");
    return DecodeId(oiid, out, OIIDPart::Guid);
}

HRESULT STDMETHODCALLTYPE CqorSystemManager::GetObjectIdText(const OLECHAR* oiid, OLECHAR** out) {
    // Clients see this line as it stands, "IqorxOIID" included.
    Trace("Debug: Call to CqorSystemManager::IqorxOIID::GetObjectIdText\n");
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    if (oiid == nullptr) return E_INVALIDARG;
    OIIDBuffer buffer;
    const OIIDParts parsed = ParseOIID(oiid, buffer);
    if (!parsed.IsOIID()) return E_INVALIDARG;
    if (parsed.objectPart == nullptr) return QORRC_ITEM_NOT_FOUND;

    OLECHAR wide[kOIIDTextLimit + 1] = {};
    QorNarrowToWide(wide, parsed.objectPart, kOIIDTextLimit);
    wide[kOIIDTextLimit] = 0;
    // The caller frees the text with the allocator it can reach through GetMalloc.
    return QOR_CREATE_STRING(allocator_.Get(), wide, out);
}

}  // namespace qor
