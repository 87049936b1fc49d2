// A document space as a module author writes one with the object kit: it holds its owner for its
// life, takes its system (the owner's IqorSystem) and a copy of the locale made with the
// allocator once it is handed out, and answers IqorProperties with its display name and an
// update flag. Built right (QORCHECK_FAULT=None) or wrong in exactly one way, the fault named by
// QORCHECK_FAULT: each is what qorcheck must catch with one check and no other.
#include <chrono>
#include <new>
#include <thread>

#include "qor/object.h"

namespace {

enum class Fault {
    None,
    OwnerReferenceKept,        // the system it took from its owner is never given back
    UnknownPerQuery,           // every query for IUnknown hands out a new pointer
    NoInterfaceResultLeft,     // the entry hands the object out before it knows it is wanted
    CrashOnUnknownInterface,   // the entry reaches the object through its result before looking at the answer
    BlockNeverFreed,           // the locale copy is never freed
    ReleaseAnswersBefore,      // Release answers the count before the step
    NullResultWritten,         // the entry clears its result before looking whether there is one
    QueryNullResultWritten,    // QueryInterface clears its result before looking whether there is one
    QueryNullResultHangs,      // QueryInterface never returns for a null result pointer
    BlockFreedTwice,           // the locale copy is freed twice
    StringFreedByText,         // the locale copy is freed by its text, not by its block
    PropertyOfAnotherKind,     // the boolean reader answers the display name
    ProfileFreed,              // the object, once handed out, frees the profile it was lent for the call
};
constexpr Fault kFault = Fault::QORCHECK_FAULT;

class DocSpace;

// The object's IUnknown handed out afresh for each query (the fault UnknownPerQuery): a small
// object of its own count that holds the document space.
class FreshUnknown final : public IUnknown {
public:
    explicit FreshUnknown(IqorProperties* object) : object_(object) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override { return object_->QueryInterface(riid, out); }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(refs_.Add()); }
    ULONG STDMETHODCALLTYPE Release() override {
        const int32_t left = refs_.Remove();
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

private:
    qor::RefCount refs_;
    qor::ComPtr<IqorProperties> object_;
};

constexpr OLECHAR kDisplayName[] = OLESTR("qorcheck fixture document space");

class DocSpace final : public IqorProperties {
public:
    DocSpace(IMalloc* allocator, IUnknown* owner) : allocator_(allocator), owner_(owner), locale_(allocator) {}
    DocSpace(const DocSpace&) = delete;
    DocSpace& operator=(const DocSpace&) = delete;

    // Once handed out: the document space works with its system and keeps its locale.
    void Open(const OLECHAR* locale, OLECHAR* profile) {
        owner_.As(IID_IqorSystem, system_);
        if (locale != nullptr) locale_.Assign(locale);
        if (kFault == Fault::ProfileFreed) QOR_FREE_STRING(allocator_, profile);
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (kFault == Fault::QueryNullResultWritten) *out = nullptr;
        if (out == nullptr) {
            while (kFault == Fault::QueryNullResultHangs) std::this_thread::sleep_for(std::chrono::seconds(1));
            return E_INVALIDARG;
        }
        if (kFault == Fault::UnknownPerQuery && IsEqualGUID(riid, IID_IUnknown)) {
            *out = nullptr;
            auto* fresh = new (std::nothrow) FreshUnknown(this);
            if (fresh == nullptr) return E_OUTOFMEMORY;
            fresh->AddRef();
            *out = fresh;
            return S_OK;
        }
        using Self = DocSpace;
        static constexpr qor::InterfaceEntry<Self> kInterfaces[] = {
            {&IID_IUnknown, qor::Offer<Self, IqorProperties>},
            {&IID_IqorProperties, qor::Offer<Self, IqorProperties>},
        };
        return qor::FindInterface(*this, kInterfaces, riid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(refs_.Add()); }
    ULONG STDMETHODCALLTYPE Release() override {
        const int32_t left = refs_.Remove();
        if (left == 0) delete this;
        return static_cast<ULONG>(kFault == Fault::ReleaseAnswersBefore ? left + 1 : left);
    }

    HRESULT STDMETHODCALLTYPE GetPropValStringById(const GUID* property, OLECHAR** out) override {
        if (property == nullptr || out == nullptr) return E_INVALIDARG;
        if (!IsEqualGUID(*property, qorProp_DisplayName)) return QORRC_INVALID_PROPERTY_ID;
        return QOR_CREATE_STRING(allocator_, kDisplayName, out);
    }
    HRESULT STDMETHODCALLTYPE GetPropValBooleanById(const GUID* property, uint16_t* out) override {
        if (property == nullptr || out == nullptr) return E_INVALIDARG;
        const bool answers = IsEqualGUID(*property, qorProp_UpdateFlag) ||
                             (kFault == Fault::PropertyOfAnotherKind && IsEqualGUID(*property, qorProp_DisplayName));
        if (!answers) return QORRC_INVALID_PROPERTY_ID;
        *out = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPropValInteger32ById(const GUID* property, int32_t* out) override {
        return property == nullptr || out == nullptr ? E_INVALIDARG : QORRC_INVALID_PROPERTY_ID;
    }
    HRESULT STDMETHODCALLTYPE GetPropValIdById(const GUID* property, GUID* out) override {
        return property == nullptr || out == nullptr ? E_INVALIDARG : QORRC_INVALID_PROPERTY_ID;
    }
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

private:
    ~DocSpace() {
        if (kFault == Fault::OwnerReferenceKept) system_.Detach();
        if (kFault == Fault::BlockNeverFreed) locale_.Detach();
        if (kFault == Fault::BlockFreedTwice && locale_) allocator_->Free(qor::detail::StringBlock(locale_.Get()));
        if (kFault == Fault::StringFreedByText && locale_) allocator_->Free(locale_.Detach());
    }

    qor::RefCount refs_;
    IMalloc* allocator_;  // borrowed: the caller keeps it valid for the object's life
    qor::ComPtr<IUnknown> owner_;
    qor::ComPtr<IqorSystem> system_;
    qor::QorString locale_;
};

}  // namespace

QOR_EXPORT HRESULT STDMETHODCALLTYPE QOR_GetServiceObject(uint32_t /*context*/, OLECHAR* profile, IMalloc* allocator,
                                                          IUnknown* owner, int32_t encoding, const OLECHAR* locale,
                                                          const GUID* /*type*/, const GUID* /*id*/, const GUID* iid, void** out) {
    if (kFault == Fault::NullResultWritten) *out = nullptr;
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    if (allocator == nullptr || owner == nullptr || iid == nullptr) return E_INVALIDARG;
    if (encoding != QOR_ENCODING_DEFAULT) return E_INVALIDARG;

    auto* made = new (std::nothrow) DocSpace(allocator, owner);
    if (made == nullptr) return E_OUTOFMEMORY;
    qor::ComPtr<IqorProperties> held(made);  // the first reference: a refused object goes with it
    HRESULT hr;
    if (kFault == Fault::NoInterfaceResultLeft) {
        *out = static_cast<IUnknown*>(made);
        void* found = nullptr;
        hr = held->QueryInterface(*iid, &found);
        if (FAILED(hr)) return hr;
        *out = found;
    } else {
        hr = held->QueryInterface(*iid, out);
        if (kFault == Fault::CrashOnUnknownInterface) {
            IUnknown* handed = static_cast<IUnknown*>(*out);
            handed->AddRef();
            handed->Release();
        }
        if (FAILED(hr)) return hr;
    }
    made->Open(locale, profile);
    return S_OK;
}
