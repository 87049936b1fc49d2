// IqorOIID of the System Manager: decoding of object-identifier text.
#include "guid_text.h"
#include "oiid_parser.h"
#include "system_manager.h"
#include "trace.h"

namespace {

// OIID text is decoded from its first 255 characters, converted to single bytes.
constexpr size_t kOIIDTextLimit = 255;

// The parsed parts of one OIID, pointing into the converted copy it owns.
struct ParsedOIID {
    char text[kOIIDTextLimit + 1] = {};  // zeroed: a conversion that stops early leaves a clean end
    char* systemPart = nullptr;
    char* docSpacePart = nullptr;
    char* objectPart = nullptr;
    char* guidParam = nullptr;
    int32_t status = kOIIDNotAnOIID;

    explicit ParsedOIID(const OLECHAR* oiid) {
        // A unit the single-byte conversion cannot represent ends the text there; the result of
        // the conversion is not needed beyond what it wrote.
        QorWideToNarrow(text, oiid, kOIIDTextLimit);
        text[kOIIDTextLimit] = 0;
        status = ParseOIIDText(text, &systemPart, &docSpacePart, &objectPart, &guidParam);
    }
    bool IsOIID() const { return status != kOIIDNotAnOIID; }
};

}  // namespace

HRESULT CqorSystemManager::DecodeId(const OLECHAR* oiid, GUID* out, OIIDPart part) {
    if (out == nullptr || oiid == nullptr) return E_INVALIDARG;
    const ParsedOIID parsed(oiid);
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

HRESULT STDMETHODCALLTYPE CqorSystemManager::GetObjectIdText(const OLECHAR* oiid, OLECHAR** out) {
    qor::Trace("Debug: Call to CqorSystemManager::IqorxOIID::GetObjectIdText\n");
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    if (oiid == nullptr) return E_INVALIDARG;
    const ParsedOIID parsed(oiid);
    if (!parsed.IsOIID()) return E_INVALIDARG;
    if (parsed.objectPart == nullptr) return QORRC_ITEM_NOT_FOUND;

    OLECHAR wide[kOIIDTextLimit + 1] = {};
    QorNarrowToWide(wide, parsed.objectPart, kOIIDTextLimit);
    wide[kOIIDTextLimit] = 0;
    // The caller frees the text with the allocator it can reach through GetMalloc.
    return QOR_CREATE_STRING(allocator_, wide, out);
}
