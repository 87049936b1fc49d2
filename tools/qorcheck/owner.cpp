/*
 * Answers the calls a module makes on the object that connects it, and tallies each reference by
 * the interface it goes through. The five interface parts are members of one owner and send their
 * reference calls back to it, so a single count and two per-interface tallies serve them all. The
 * kind given at construction decides which parts a query can reach. Enumerators are separate heap
 * objects that charge one reference to the owner from construction to destruction, so the owner
 * must outlive them. Strings and GetMalloc both go to the one allocator passed in.
 */
#include "owner.h"

#include <cstdio>
#include <new>

#include "text.h"

namespace qorcheck {

namespace {

// Indexed by Facet, so the order here must follow the enum: a new facet needs its name at the same
// position, or Ledger would report references under the wrong interface.
const char* const kFacetNames[] = {"IqorSystemManager", "IqorSystem", "IqorProperties", "IqorOIID", "IqorServiceRegistry",
                                   "an enumerator it handed out"};

constexpr OLECHAR kDisplayName[] = OLESTR("qorcheck System Object");
constexpr OLECHAR kLocale[] = OLESTR("en-US");

// Widens byte by byte without decoding, so it is right for ASCII text alone; the callers here pass
// fixed English text, a GUID's text and the version.
Utf16 Ascii(const std::string& text) { return Utf16(text.begin(), text.end()); }

}  // namespace

// The enumerator of the owner's systems or document spaces: there are none. It holds a reference
// on the owner for its life, as an enumerator of the system does.
class RecordingOwner::EmptyEnumerator final : public qor::HeapObject<RecordingOwner::EmptyEnumerator, IEnumOfObject> {
public:
    // The reference is charged to kEnumerator, not to the interface that made the enumerator. A
    // module that keeps an enumerator therefore shows up in the ledger under that name, and not as
    // a leaked IqorSystem.
    explicit EmptyEnumerator(RecordingOwner& owner) : owner_(owner) { owner_.AddRefThrough(kEnumerator); }

    // The fetched count is zeroed before the arguments are checked, so a refused call also reports
    // no items. A valid call nulls all count slots: with count 3, array[0] to array[2] become
    // null, fetched is 0 and the end code comes back on the very first call.
    HRESULT STDMETHODCALLTYPE GetNext(int32_t count, IUnknown** array, int32_t* fetched) override {
        if (fetched != nullptr) *fetched = 0;
        if (array == nullptr || count < 1) return E_INVALIDARG;
        for (int32_t i = 0; i < count; ++i) array[i] = nullptr;
        return QORRC_AT_ENUM_END;
    }

private:
    // The interface table and the destructor are private; the base needs this friendship to reach
    // them.
    friend HeapObject;
    using Self = EmptyEnumerator;
    static constexpr qor::InterfaceEntry<Self> kInterfaces[] = {
        {&IID_IUnknown, qor::Offer<Self, IEnumOfObject>},
        {&IID_IEnumOfObject, qor::Offer<Self, IEnumOfObject>},
    };

    // Gives back the constructor's reference, so a released enumerator leaves its ledger line
    // balanced.
    ~EmptyEnumerator() { owner_.ReleaseThrough(kEnumerator); }

    RecordingOwner& owner_;
};

RecordingOwner::RecordingOwner(Kind kind, CountingAllocator& allocator, const GUID& systemId)
    : kind_(kind), allocator_(allocator), systemId_(systemId) {}

// Must return the same pointer that Query gives for IID_IUnknown, because COM compares those
// pointers to tell whether two interfaces belong to one object. No reference is added here.
IUnknown* RecordingOwner::Unknown() {
    if (kind_ == Kind::SystemManager) return static_cast<IqorSystemManager*>(&systemManager_);
    return static_cast<IqorSystem*>(&system_);
}

bool RecordingOwner::Offers(Facet facet) const {
    switch (facet) {
        case kSystemManager:
            return kind_ == Kind::SystemManager;
        case kSystem:
        case kProperties:
            return kind_ == Kind::SystemObject;
        case kOIID:
        case kRegistry:
            return true;
        default:
            return false;
    }
}

// Clears the output before the lookup, so a refusal leaves null behind. An interface of the other
// kind falls through all the branches: a SystemObject owner asked for IqorSystemManager answers
// E_NOINTERFACE, and no tally changes.
HRESULT RecordingOwner::Query(REFIID riid, void** out) {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    IUnknown* found = nullptr;
    Facet facet = kFacetCount;
    // IUnknown has no facet of its own. Its reference is booked under the kind's main interface,
    // since that is the part whose Release the module will call on the pointer.
    if (IsEqualGUID(riid, IID_IUnknown)) {
        found = Unknown();
        facet = kind_ == Kind::SystemManager ? kSystemManager : kSystem;
    } else if (IsEqualGUID(riid, IID_IqorSystemManager) && Offers(kSystemManager)) {
        found = &systemManager_;
        facet = kSystemManager;
    } else if (IsEqualGUID(riid, IID_IqorSystem) && Offers(kSystem)) {
        found = &system_;
        facet = kSystem;
    } else if (IsEqualGUID(riid, IID_IqorProperties) && Offers(kProperties)) {
        found = &properties_;
        facet = kProperties;
    } else if (IsEqualGUID(riid, IID_IqorOIID)) {
        found = &oiid_;
        facet = kOIID;
    } else if (IsEqualGUID(riid, IID_IqorServiceRegistry)) {
        found = &registry_;
        facet = kRegistry;
    }
    if (found == nullptr) return E_NOINTERFACE;
    // Charged to the interface handed out, not the one the query came through: asking IqorSystem
    // for IqorProperties adds one to IqorProperties. Otherwise the later Release would be booked
    // on a different line from its reference.
    AddRefThrough(facet);
    *out = found;
    return S_OK;
}

// The returned count includes the checker's own reference, so the first reference a module takes
// yields 2. Both counters are atomic, as a module may call from several threads.
ULONG RecordingOwner::AddRefThrough(Facet facet) {
    ++taken_[facet];
    return static_cast<ULONG>(++refs_);
}

// The count may drop below the checker's one. A single Release too many on a fresh owner brings
// refs_ from 1 to 0, and References() then gives -1, which shows the surplus.
ULONG RecordingOwner::ReleaseThrough(Facet facet) {
    ++given_[facet];
    // The owner is the checker's: it is never destroyed, whatever a module gives back.
    return static_cast<ULONG>(--refs_);
}

// Goes through the facets in enum order and skips those with no traffic. A facet with equal
// numbers is still listed, so the text tells what a module used as well as what it kept. A surplus
// Release appears too, as "0 taken, 1 given back".
std::string RecordingOwner::Ledger() const {
    std::string text;
    for (int facet = 0; facet < kFacetCount; ++facet) {
        const int32_t taken = taken_[facet].load();
        const int32_t given = given_[facet].load();
        if (taken == 0 && given == 0) continue;
        if (!text.empty()) text += "; ";
        text += std::string(kFacetNames[facet]) + ": " + std::to_string(taken) + " taken, " + std::to_string(given) + " given back";
    }
    return text;
}

// Shared by both enumerate calls, which differ just in the interface they sit on. A null or
// unsupported interface id is refused before anything is allocated, so it leaves no trace in the
// ledger.
HRESULT RecordingOwner::Enumerator(const GUID* iid, void** out) {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    if (iid == nullptr || (!IsEqualGUID(*iid, IID_IEnumOfObject) && !IsEqualGUID(*iid, IID_IUnknown))) return E_INVALIDARG;
    // Plain new would throw through a COM method into the module; nothrow turns an allocation
    // failure into a result code.
    auto* enumerator = new (std::nothrow) EmptyEnumerator(*this);
    if (enumerator == nullptr) return E_OUTOFMEMORY;
    qor::ComPtr<IEnumOfObject> held(enumerator);  // the first reference; the object goes with it on a refusal
    // The query takes a reference for the caller, then held drops the first one on return. On
    // success the caller is left as the sole holder.
    return held->QueryInterface(*iid, out);
}

// ---- as the System Manager -------------------------------------------------------------------
HRESULT STDMETHODCALLTYPE RecordingOwner::SystemManagerPart::ConnectSystem(const GUID* systemId, const OLECHAR*, const GUID*,
                                                                           void** out) {
    if (out == nullptr || systemId == nullptr) return E_INVALIDARG;
    *out = nullptr;
    return QORRC_ITEM_NOT_FOUND;  // no system is installed behind this owner
}

HRESULT STDMETHODCALLTYPE RecordingOwner::SystemManagerPart::EnumerateSystems(const GUID* iid, void** out) {
    return owner_.Enumerator(iid, out);
}

HRESULT STDMETHODCALLTYPE RecordingOwner::SystemManagerPart::GetMalloc(const GUID* iid, void** out) {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    if (iid == nullptr) return E_INVALIDARG;
    // Hands out the same allocator the owner's strings come from, so what a module allocates or
    // frees through it meets the same counts.
    return owner_.allocator_.QueryInterface(*iid, out);
}

// ---- as a System Object ------------------------------------------------------------------------
HRESULT STDMETHODCALLTYPE RecordingOwner::SystemPart::ConnectDocSpace(const GUID* docSpaceId, const OLECHAR*, const GUID*,
                                                                      void** out) {
    if (out == nullptr || docSpaceId == nullptr) return E_INVALIDARG;
    *out = nullptr;
    return QORRC_ITEM_NOT_FOUND;  // no document space is registered behind this owner
}

// S_OK gets a success text and a success result. Other codes also get a text, but the call itself
// returns a failure, so out can hold a string although the result is E_INVALIDARG.
HRESULT STDMETHODCALLTYPE RecordingOwner::SystemPart::GetResultCodeDescription(HRESULT code, OLECHAR** out) {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    if (code == S_OK) return QOR_CREATE_STRING(&owner_.allocator_, OLESTR(" (S_OK) Success."), out);
    // Every other code gets the text a System Object gives a code it has no description of.
    char text[96];
    // Unsigned, so that the shift by 31 yields 0 or 1 and not a sign-extended value. For
    // 0x80070005 the severity is 1, the facility is 0x8007 & 0x1FFF = 0007 and the code is 0005.
    const auto value = static_cast<uint32_t>(code);
    std::snprintf(text, sizeof text, "no error msg: severity = %x, facility =  %04x, code = %04x", static_cast<unsigned>(value >> 31),
                  static_cast<unsigned>(value >> 16 & 0x1FFF), static_cast<unsigned>(value & 0xFFFF));
    const HRESULT made = QOR_CREATE_STRING(&owner_.allocator_, Ascii(text).c_str(), out);
    // A failure to make the string takes precedence, as out then has no text to go with
    // E_INVALIDARG.
    return FAILED(made) ? made : E_INVALIDARG;
}

HRESULT STDMETHODCALLTYPE RecordingOwner::SystemPart::EnumerateDocSpaces(const GUID* iid, void** out) {
    return owner_.Enumerator(iid, out);
}

// The three known properties answer 0, that is false. An unknown one is refused with the output
// left as it was; the integer, string and id getters do the same.
HRESULT STDMETHODCALLTYPE RecordingOwner::PropertiesPart::GetPropValBooleanById(const GUID* property, uint16_t* out) {
    if (property == nullptr || out == nullptr) return E_INVALIDARG;
    if (!IsEqualGUID(*property, qorProp_Boolean3790) && !IsEqualGUID(*property, qorProp_UpdateFlag) &&
        !IsEqualGUID(*property, qorProp_Boolean37A8)) {
        return QORRC_INVALID_PROPERTY_ID;
    }
    *out = 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE RecordingOwner::PropertiesPart::GetPropValInteger32ById(const GUID* property, int32_t* out) {
    if (property == nullptr || out == nullptr) return E_INVALIDARG;
    if (!IsEqualGUID(*property, qorProp_Integer37B5)) return QORRC_INVALID_PROPERTY_ID;
    *out = QOR_ENCODING_DEFAULT;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE RecordingOwner::PropertiesPart::GetPropValStringById(const GUID* property, OLECHAR** out) {
    if (property == nullptr || out == nullptr) return E_INVALIDARG;
    // Filled by the branch that matches and copied once at the end, so an unknown property returns
    // before anything is allocated.
    Utf16 text;
    if (IsEqualGUID(*property, qorProp_DisplayName)) {
        text = kDisplayName;
    } else if (IsEqualGUID(*property, qorProp_VersionText)) {
        text = Utf16(kDisplayName) + Ascii(" version " QOR_VERSION_TEXT);
    } else if (IsEqualGUID(*property, qorProp_Locale)) {
        text = kLocale;
    } else if (IsEqualGUID(*property, qorProp_SystemOIIDPrefix)) {
        // Built from the system id given at construction, the same one GetPropValIdById returns,
        // so the two answers agree.
        text = Ascii("qor:///" + GuidText(owner_.systemId_));
    } else {
        return QORRC_INVALID_PROPERTY_ID;
    }
    return QOR_CREATE_STRING(&owner_.allocator_, text.c_str(), out);
}

HRESULT STDMETHODCALLTYPE RecordingOwner::PropertiesPart::GetPropValIdById(const GUID* property, GUID* out) {
    if (property == nullptr || out == nullptr) return E_INVALIDARG;
    if (!IsEqualGUID(*property, qorProp_SystemId)) return QORRC_INVALID_PROPERTY_ID;
    *out = owner_.systemId_;
    return S_OK;
}

// ---- OIID decoding: this owner has no decoder ------------------------------------------------
HRESULT STDMETHODCALLTYPE RecordingOwner::OIIDPart::GetDocSpaceId(const OLECHAR*, GUID*) { return QORRC_NOT_SUPPORTED; }
HRESULT STDMETHODCALLTYPE RecordingOwner::OIIDPart::GetSystemId(const OLECHAR*, GUID*) { return QORRC_NOT_SUPPORTED; }
HRESULT STDMETHODCALLTYPE RecordingOwner::OIIDPart::GetGuid(const OLECHAR*, GUID*) { return QORRC_NOT_SUPPORTED; }
// Unlike the three GUID calls above, this one hands out a pointer, so it is nulled: a caller that
// frees the text regardless of the result must not free a stale address.
HRESULT STDMETHODCALLTYPE RecordingOwner::OIIDPart::GetObjectIdText(const OLECHAR*, OLECHAR** out) {
    if (out != nullptr) *out = nullptr;
    return QORRC_NOT_SUPPORTED;
}

// ---- the registry: no entry, and none taken ------------------------------------------------------
namespace {

// Each output is optional, and the strings become null, so a caller can free them without looking
// at the result. The encoding value is a parameter because the two callers differ: GetServiceEntry
// reports 0, FindServiceEntry 1.
void ClearEntry(GUID* id, GUID* type, OLECHAR** profile, GUID* moduleType, OLECHAR** location, int32_t* encoding, uint16_t* flag,
                int32_t encodingValue) {
    if (id != nullptr) *id = GUID_NULL;
    if (type != nullptr) *type = GUID_NULL;
    if (profile != nullptr) *profile = nullptr;
    if (moduleType != nullptr) *moduleType = GUID_NULL;
    if (location != nullptr) *location = nullptr;
    if (encoding != nullptr) *encoding = encodingValue;
    if (flag != nullptr) *flag = 0;
}

}  // namespace

HRESULT STDMETHODCALLTYPE RecordingOwner::RegistryPart::GetServiceEntry(const GUID*, GUID* id, GUID* type, OLECHAR** profile,
                                                                        GUID* moduleType, OLECHAR** location, int32_t* encoding,
                                                                        uint16_t* flag) {
    ClearEntry(id, type, profile, moduleType, location, encoding, flag, 0);
    return E_ACCESSDENIED;  // as for a key without an entry
}

HRESULT STDMETHODCALLTYPE RecordingOwner::RegistryPart::FindServiceEntry(const GUID*, const GUID*, const GUID*, const int32_t*,
                                                                         const OLECHAR*, GUID* outKey, GUID* id, GUID* type,
                                                                         OLECHAR** profile, GUID* moduleType, OLECHAR** location,
                                                                         int32_t* encoding, uint16_t* flag) {
    if (outKey != nullptr) *outKey = GUID_NULL;
    ClearEntry(id, type, profile, moduleType, location, encoding, flag, 1);
    // The end code comes whatever the filters or the starting key, so a module that loops over the
    // entries stops at its first call.
    return QORRC_AT_ENUM_END;
}

HRESULT STDMETHODCALLTYPE RecordingOwner::RegistryPart::PublishServiceEntry(const GUID*, const GUID*, const OLECHAR*, const GUID*,
                                                                            const OLECHAR*, int32_t, GUID*) {
    return E_ACCESSDENIED;  // a checker's owner takes no entries
}

HRESULT STDMETHODCALLTYPE RecordingOwner::RegistryPart::UnpublishServiceEntry(const GUID* key) {
    // A missing key is an argument error; a given key is refused without being looked at.
    return key == nullptr ? E_INVALIDARG : E_ACCESSDENIED;
}

}  // namespace qorcheck
