// A system for the probe's failure paths that the example system never takes. It answers like a
// System Object up to the call its profile names, and fails there:
//   refuse-system      its object refuses IqorSystem
//   fail-oiid-prefix   the OIID prefix property cannot be read
//   fail-update-flag   the update flag cannot be read
//   fail-display-name  the display name cannot be read
//   no-descriptions    no result code can be described (no memory for the text)
//   fail-object-text   the object text of an OIID cannot be decoded
//   batch-with-gap     a batch of document spaces reports three, the second of them null
//   batch-not-nulled   a batch of document spaces reports two and leaves a later element set
// Its document spaces come one at a time as asked, and in batches of ten only flawed as named.
// It never has a scope factory. Every change of its reference count is traced, so that the
// probe's output shows whether each reference it was handed went back.
#include <cstdio>
#include <initializer_list>
#include <new>
#include <string>

#include "qor/object.h"
#include "qor/text.h"

namespace {

struct Behaviour {
    bool refuseSystem = false;
    bool failOIIDPrefix = false;
    bool failUpdateFlag = false;
    bool failDisplayName = false;
    bool noDescriptions = false;
    bool batchWithGap = false;
    bool batchNotNulled = false;
    bool failObjectText = false;
};

// The profile's words.
Behaviour BehaviourOf(const OLECHAR* profile) {
    std::string words;
    if (profile != nullptr && !qor::Utf16ToUtf8(profile, words)) words.clear();
    const auto has = [&words](const char* word) { return words.find(word) != std::string::npos; };
    return {has("refuse-system"),   has("fail-oiid-prefix"), has("fail-update-flag"), has("fail-display-name"),
            has("no-descriptions"), has("batch-with-gap"),   has("batch-not-nulled"),  has("fail-object-text")};
}

HRESULT MakeText(IMalloc* allocator, const char* text, OLECHAR** out) {
    qor::Utf16 wide;
    if (!qor::Utf8ToUtf16(text, wide)) return E_INVALIDARG;
    return QOR_CREATE_STRING(allocator, wide.c_str(), out);
}

// A document space: it holds a reference on its system while it lives.
class FixtureDocSpace final : public qor::HeapObject<FixtureDocSpace, IUnknown> {
public:
    explicit FixtureDocSpace(IUnknown* system) : system_(system) {}

private:
    friend HeapObject;
    static constexpr qor::InterfaceEntry<FixtureDocSpace> kInterfaces[] = {
        {&IID_IUnknown, qor::Offer<FixtureDocSpace, IUnknown>},
    };

    ~FixtureDocSpace() = default;

    qor::ComPtr<IUnknown> system_;
};

// What a flawed batch leaves in an element it does not report: no reference, so a client that
// released it would show. It misbehaves on purpose: its count is no count, only a line for each
// reference a client wrongly takes or gives back.
class StrayElement final : public IUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        if (out != nullptr) *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        std::printf("\tFixture: the stray element was taken\n");
        return 1;
    }
    ULONG STDMETHODCALLTYPE Release() override {
        std::printf("\tFixture: the stray element was released\n");
        return 1;
    }
};
StrayElement theStrayElement;

// The document spaces' enumerator: one document space for each request of one, and for a batch
// of ten the flawed batch the system's profile names, S_OK with what it reports. It holds a
// reference on its system while it lives.
class FixtureEnum final : public qor::HeapObject<FixtureEnum, IEnumOfObject> {
public:
    FixtureEnum(IUnknown* system, Behaviour behaviour) : system_(system), behaviour_(behaviour) {}

    HRESULT STDMETHODCALLTYPE GetNext(int32_t count, IUnknown** array, int32_t* fetched) override {
        if (count <= 0 || array == nullptr || fetched == nullptr) return E_INVALIDARG;
        for (int32_t i = 0; i < count; ++i) array[i] = nullptr;
        *fetched = 0;
        if (count == 1) return Deliver(array, {0}, fetched);
        if (count < 10) return E_INVALIDARG;
        if (behaviour_.batchWithGap) return Deliver(array, {0, 2}, fetched, 3);
        if (behaviour_.batchNotNulled) {
            const HRESULT hr = Deliver(array, {0, 1}, fetched);
            if (hr == S_OK) array[5] = &theStrayElement;
            return hr;
        }
        return QORRC_AT_ENUM_END;
    }

private:
    friend HeapObject;
    static constexpr qor::InterfaceEntry<FixtureEnum> kInterfaces[] = {
        {&IID_IUnknown, qor::Offer<FixtureEnum, IEnumOfObject>},
        {&IID_IEnumOfObject, qor::Offer<FixtureEnum, IEnumOfObject>},
    };

    ~FixtureEnum() = default;

    // New document spaces at the positions given, reported as count (by default as many), or
    // none at all.
    HRESULT Deliver(IUnknown** array, std::initializer_list<int> at, int32_t* fetched, int32_t count = -1) {
        for (int i : at) {
            // Handed out with the one reference the caller gives back.
            array[i] = qor::ComPtr<IUnknown>(new (std::nothrow) FixtureDocSpace(system_.Get())).Detach();
            if (array[i] != nullptr) continue;
            for (int j : at) {
                if (array[j] != nullptr) array[j]->Release();
                array[j] = nullptr;
            }
            return E_OUTOFMEMORY;
        }
        *fetched = count >= 0 ? count : static_cast<int32_t>(at.size());
        return S_OK;
    }

    qor::ComPtr<IUnknown> system_;
    Behaviour behaviour_;
};

class FixtureSystem final : public IqorSystem, public IqorProperties, public IqorOIID {
public:
    FixtureSystem(IMalloc* allocator, IUnknown* owner, Behaviour behaviour)
        : allocator_(allocator), owner_(owner), behaviour_(behaviour) {
        // OIIDs are decoded by the System Manager that connected this system, as for any system.
        ownerOIID_ = owner_.As<IqorOIID>();
    }
    FixtureSystem(const FixtureSystem&) = delete;
    FixtureSystem& operator=(const FixtureSystem&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        using Self = FixtureSystem;
        static constexpr qor::InterfaceEntry<Self> kInterfaces[] = {
            {&IID_IUnknown, qor::Offer<Self, IqorSystem>},
            {&IID_IqorSystem, [](Self& self) { return self.behaviour_.refuseSystem ? nullptr : qor::Offer<Self, IqorSystem>(self); }},
            {&IID_IqorProperties, qor::Offer<Self, IqorProperties>},
            {&IID_IqorOIID, [](Self& self) { return self.ownerOIID_ ? qor::Offer<Self, IqorOIID>(self) : nullptr; }},
        };
        return qor::FindInterface(*this, kInterfaces, riid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        return static_cast<ULONG>(refs_.Add([](int32_t before, int32_t after) {
            std::printf("\tFixture: FixtureSystem::AddRef(%d to %d)\n", static_cast<int>(before), static_cast<int>(after));
        }));
    }
    ULONG STDMETHODCALLTYPE Release() override {
        const int32_t left = refs_.Remove([](int32_t before, int32_t after) {
            std::printf("\tFixture: FixtureSystem::Release(%d to %d)\n", static_cast<int>(before), static_cast<int>(after));
        });
        if (left > 0) return static_cast<ULONG>(left);
        delete this;
        return 0;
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
    HRESULT STDMETHODCALLTYPE EnumerateDocSpaces(const GUID* iid, void** out) override {
        if (out == nullptr || iid == nullptr) return E_INVALIDARG;
        *out = nullptr;
        // Held while it is asked for the interface: it goes again when it refuses.
        const qor::ComPtr<FixtureEnum> enumerator(new (std::nothrow) FixtureEnum(static_cast<IqorSystem*>(this), behaviour_));
        if (!enumerator) return E_OUTOFMEMORY;
        return enumerator->QueryInterface(*iid, out);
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
        if (behaviour_.failObjectText) {
            if (out != nullptr) *out = nullptr;
            return QORRC_BAD_RESOURCE_URL;
        }
        return ownerOIID_->GetObjectIdText(oiid, out);
    }

private:
    ~FixtureSystem() = default;

    qor::RefCount refs_;
    IMalloc* allocator_;  // the owner's, valid while the owner lives
    // Given back in the reverse order: the owner's IqorOIID, then the owner.
    qor::ComPtr<IUnknown> owner_;
    qor::ComPtr<IqorOIID> ownerOIID_;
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
    // Held while it is asked for the interface: the system goes again when it refuses.
    const qor::ComPtr<FixtureSystem> system(new (std::nothrow) FixtureSystem(allocator, owner, BehaviourOf(profile)));
    if (!system) return E_OUTOFMEMORY;
    return system->QueryInterface(*iid, out);
}
