#include "service_connect.h"

#include "guid_text.h"
#include "qor/object.h"

namespace qor {

namespace {

struct ServiceCall {
    uint32_t context;
    IMalloc* allocator;
    IUnknown* owner;
    int32_t encoding;
    const OLECHAR* locale;
    GUID type;
    GUID id;
    const GUID* iid;
    void** out;
};

// The profile goes to the module as a qor string of the caller's allocator, freed again after
// the call; without memory for it the module is called without a profile.
HRESULT CallEntryPoint(const CqorServiceModule& module, ServiceCall call) {
    QorString profile(call.allocator);
    if (const OLECHAR* text = module.EntryValues().FindValue(kValueProfile)) profile.Assign(text);
    return module.EntryPoint()(call.context, profile.Get(), call.allocator, call.owner, call.encoding, call.locale, &call.type,
                               &call.id, call.iid, call.out);
}

// The identifier a value names, all zero when it is absent or does not parse (a failed parse
// leaves its output untouched).
GUID GuidValue(const ServiceEntryProperties& values, const char* name) {
    GUID id = GUID_NULL;
    if (const OLECHAR* text = values.FindValue(name)) TextToGuidW(text, &id);
    return id;
}

}  // namespace

HRESULT ConnectServiceById(const GUID* id, const GUID* type, int32_t /*encoding*/, uint32_t context, IMalloc* allocator,
                           IUnknown* owner, const OLECHAR* locale, const GUID* iid, CqorServiceRegistry* registry, void** out,
                           ServiceModuleTable& table) {
    if (id == nullptr || type == nullptr || iid == nullptr || registry == nullptr || out == nullptr) return E_INVALIDARG;
    ServiceModuleRef module;
    const HRESULT hr = table.AcquireByService(*id, *type, QOR_ENCODING_DEFAULT, *registry, module);
    if (hr != S_OK) return hr;
    return CallEntryPoint(*module, {context, allocator, owner, QOR_ENCODING_DEFAULT, locale, *type, *id, iid, out});
}

HRESULT ConnectServiceByEntry(const GUID* key, uint32_t context, IMalloc* allocator, IUnknown* owner, const OLECHAR* locale,
                              const GUID* iid, CqorServiceRegistry* registry, void** out, ServiceModuleTable& table) {
    if (key == nullptr || iid == nullptr || registry == nullptr || out == nullptr) return E_INVALIDARG;
    ServiceModuleRef module;
    const HRESULT hr = table.AcquireByEntry(*key, *registry, module);
    if (hr != S_OK) return hr;

    const ServiceEntryProperties& values = module->EntryValues();
    const OLECHAR* encodingText = values.FindValue(kValueCharSetEncodingID);
    if (encodingText == nullptr) return E_UNEXPECTED;
    const int32_t encoding = EncodingOf(encodingText);
    if (encoding != registry->Encoding()) return E_INVALIDARG;

    return CallEntryPoint(*module, {context, allocator, owner, encoding, locale, GuidValue(values, kValueServiceObjectTypeID),
                                    GuidValue(values, kValueServiceObjectID), iid, out});
}

}  // namespace qor
