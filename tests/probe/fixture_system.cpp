// A system for the probe's failure paths that the example system never takes. It answers like a
// System Object up to the call its profile names, and fails there:
//   refuse-system      its object refuses IqorSystem
//   fail-oiid-prefix   the OIID prefix property cannot be read
//   fail-update-flag   the update flag cannot be read
//   fail-display-name  the display name cannot be read
//   no-descriptions    no result code can be described (no memory for the text)
// It never has a scope factory. Every change of its reference count is traced, so that the
// probe's output shows whether each reference it was handed went back.
#include <cstdio>
#include <new>
#include <string>

#include "qor/qor.h"

namespace {

struct Behaviour {
    bool refuseSystem = false;
    bool failOIIDPrefix = false;
    bool failUpdateFlag = false;
    bool failDisplayName = false;
    bool noDescriptions = false;
};

// The profile's words; its text is ASCII.
Behaviour BehaviourOf(const OLECHAR* profile) {
    std::string words;
    for (const OLECHAR* p = profile; p != nullptr && *p != 0; ++p) words += static_cast<char>(*p);
    const auto has = [&words](const char* word) { return words.find(word) != std::string::npos; };
    return {has("refuse-system"), has("fail-oiid-prefix"), has("fail-update-flag"), has("fail-display-name"),
            has("no-descriptions")};
}

HRESULT MakeText(IMalloc* allocator, const char* text, OLECHAR** out) {
    std::basic_string<OLECHAR> wide;
    for (const char* p = text; *p != 0; ++p) wide += static_cast<OLECHAR>(static_cast<unsigned char>(*p));
    return QOR_CREATE_STRING(allocator, wide.c_str(), out);
}

class FixtureSystem final : public IqorSystem, public IqorProperties, public IqorOIID {
public:
    FixtureSystem(IMalloc* allocator, IUnknown* owner, Behaviour behaviour)
        : allocator_(allocator), owner_(owner), behaviour_(behaviour) {
        owner_->AddRef();
        // OIIDs are decoded by the System Manager that connected this system, as for any system.
        void* oiid = nullptr;
        if (SUCCEEDED(owner_->QueryInterface(IID_IqorOIID, &oiid))) ownerOIID_ = static_cast<IqorOIID*>(oiid);
    }
    FixtureSystem(const FixtureSystem&) = delete;
    FixtureSystem& operator=(const FixtureSystem&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (out == nullptr) return E_INVALIDARG;
        *out = nullptr;
        if (IsEqualGUID(riid, IID_IUnknown)) *out = static_cast<IqorSystem*>(this);
        else if (IsEqualGUID(riid, IID_IqorSystem) && !behaviour_.refuseSystem) *out = static_cast<IqorSystem*>(this);
        else if (IsEqualGUID(riid, IID_IqorProperties)) *out = static_cast<IqorProperties*>(this);
        else if (IsEqualGUID(riid, IID_IqorOIID) && ownerOIID_ != nullptr) *out = static_cast<IqorOIID*>(this);
        else return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        std::printf("\tFixture: FixtureSystem::AddRef(%d to %d)\n", refs_, refs_ + 1);
        return static_cast<ULONG>(++refs_);
    }
    ULONG STDMETHODCALLTYPE Release() override {
        std::printf("\tFixture: FixtureSystem::Release(%d to %d)\n", refs_, refs_ - 1);
        const int left = --refs_;
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

    // IqorSystem
    HRESULT STDMETHODCALLTYPE ConnectDocSpace(const GUID*, const OLECHAR*, const GUID*, void** out) override {
        if (out != nullptr) *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetResultCodeDescription(HRESULT code, OLECHAR** out) override {
        if (out == nullptr) return E_INVALIDARG;
        *out = nullptr;
        if (behaviour_.noDescriptions) return E_OUTOFMEMORY;
        char text[64];
        std::snprintf(text, sizeof text, " fixture description of 0x%08x", static_cast<unsigned>(code));
        return MakeText(allocator_, text, out);
    }
    HRESULT STDMETHODCALLTYPE EnumerateDocSpaces(const GUID*, void** out) override {
        if (out != nullptr) *out = nullptr;
        return E_NOTIMPL;
    }

    // IqorProperties
    HRESULT STDMETHODCALLTYPE GetPropValBooleanById(const GUID* property, uint16_t* out) override {
        if (out == nullptr || property == nullptr) return E_INVALIDARG;
        if (!IsEqualGUID(*property, qorProp_UpdateFlag) || behaviour_.failUpdateFlag) return QORRC_INVALID_PROPERTY_ID;
        *out = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPropValStringById(const GUID* property, OLECHAR** out) override {
        if (out == nullptr || property == nullptr) return E_INVALIDARG;
        *out = nullptr;
        if (IsEqualGUID(*property, qorProp_SystemOIIDPrefix) && !behaviour_.failOIIDPrefix) {
            return MakeText(allocator_, "qor:///fixture-system", out);
        }
        if (IsEqualGUID(*property, qorProp_DisplayName) && !behaviour_.failDisplayName) {
            return MakeText(allocator_, "Fixture System", out);
        }
        return QORRC_INVALID_PROPERTY_ID;
    }
    HRESULT STDMETHODCALLTYPE GetPropValInteger32ById(const GUID*, int32_t*) override { return QORRC_INVALID_PROPERTY_ID; }
    HRESULT STDMETHODCALLTYPE GetPropValIdById(const GUID*, GUID*) override { return QORRC_INVALID_PROPERTY_ID; }
    HRESULT STDMETHODCALLTYPE PropertiesOperation1(ULONG_PTR, ULONG_PTR) override { return QORRC_NOT_SUPPORTED; }
    HRESULT STDMETHODCALLTYPE PropertiesOperation2(ULONG_PTR, ULONG_PTR) override { return QORRC_NOT_SUPPORTED; }
    HRESULT STDMETHODCALLTYPE PropertiesOperation3(ULONG_PTR, ULONG_PTR) override { return QORRC_NOT_SUPPORTED; }
    HRESULT STDMETHODCALLTYPE PropertiesOperation4(ULONG_PTR, ULONG_PTR) override { return QORRC_NOT_SUPPORTED; }
    HRESULT STDMETHODCALLTYPE PropertiesOperation5(ULONG_PTR, ULONG_PTR) override { return QORRC_NOT_SUPPORTED; }
    HRESULT STDMETHODCALLTYPE PropertiesOperation6(ULONG_PTR, ULONG_PTR) override { return QORRC_NOT_SUPPORTED; }
    HRESULT STDMETHODCALLTYPE PropertiesOperation7(ULONG_PTR, ULONG_PTR) override { return QORRC_NOT_SUPPORTED; }
    HRESULT STDMETHODCALLTYPE PropertiesOperation8(ULONG_PTR, ULONG_PTR, ULONG_PTR) override { return QORRC_NOT_SUPPORTED; }
    HRESULT STDMETHODCALLTYPE PropertiesOperation9(ULONG_PTR, ULONG_PTR, ULONG_PTR) override { return QORRC_NOT_SUPPORTED; }
    HRESULT STDMETHODCALLTYPE PropertiesOperation10(ULONG_PTR, ULONG_PTR) override { return QORRC_NOT_SUPPORTED; }
    HRESULT STDMETHODCALLTYPE PropertiesOperation11(ULONG_PTR, ULONG_PTR) override { return QORRC_NOT_SUPPORTED; }
    HRESULT STDMETHODCALLTYPE PropertiesOperation12(ULONG_PTR, ULONG_PTR) override { return QORRC_NOT_SUPPORTED; }

    // IqorOIID: the owner's
    HRESULT STDMETHODCALLTYPE GetDocSpaceId(const OLECHAR* oiid, GUID* out) override { return ownerOIID_->GetDocSpaceId(oiid, out); }
    HRESULT STDMETHODCALLTYPE GetSystemId(const OLECHAR* oiid, GUID* out) override { return ownerOIID_->GetSystemId(oiid, out); }
    HRESULT STDMETHODCALLTYPE GetGuid(const OLECHAR* oiid, GUID* out) override { return ownerOIID_->GetGuid(oiid, out); }
    HRESULT STDMETHODCALLTYPE GetObjectIdText(const OLECHAR* oiid, OLECHAR** out) override {
        return ownerOIID_->GetObjectIdText(oiid, out);
    }

private:
    ~FixtureSystem() {
        if (ownerOIID_ != nullptr) ownerOIID_->Release();
        owner_->Release();
    }

    int refs_ = 0;
    IMalloc* allocator_;  // the owner's, valid while the owner lives
    IUnknown* owner_;
    IqorOIID* ownerOIID_ = nullptr;
    Behaviour behaviour_;
};

}  // namespace

QOR_EXPORT HRESULT STDMETHODCALLTYPE QOR_GetServiceObject(uint32_t /*context*/, OLECHAR* profile, IMalloc* allocator,
                                                          IUnknown* owner, int32_t encoding, const OLECHAR* /*locale*/,
                                                          const GUID* type, const GUID* /*id*/, const GUID* iid, void** out) {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    if (allocator == nullptr || owner == nullptr || type == nullptr || iid == nullptr) return E_INVALIDARG;
    if (encoding != QOR_ENCODING_DEFAULT || !IsEqualGUID(*type, QOR_SERVICE_TYPE_SYSTEM)) return E_INVALIDARG;
    auto* system = new (std::nothrow) FixtureSystem(allocator, owner, BehaviourOf(profile));
    if (system == nullptr) return E_OUTOFMEMORY;
    system->AddRef();
    const HRESULT hr = system->QueryInterface(*iid, out);
    system->Release();  // the system goes again when it refused
    return hr;
}
