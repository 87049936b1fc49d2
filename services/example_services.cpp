// The example service module: the document spaces and the default scope factory of the example
// system. It is built against the public headers alone, qor/qor.h and the object kit
// qor/object.h (C++17 or later), as any module of a system's author would be, and is what such
// an author copies from.
//
// A System Object connects it through its own service registry, calling QOR_GetServiceObject
// with itself as owner and the service type of the entry:
//   - QOR_SERVICE_TYPE_DOCSPACE: a document space. It tells clients what it is through
//     IqorProperties: its display name (its entry's profile, or "Example document space") and
//     its identifier. It holds a reference on its owner while it lives, so the system outlives
//     every document space a client still holds.
//   - QOR_SERVICE_TYPE_SCOPEFACTORY: the scope factory. The System Object keeps it for its whole
//     life, so it holds no counted reference back (a cycle would free neither), uses its owner
//     only while the owner holds it, and touches neither owner nor allocator when destroyed.
#include <new>

#include "qor/object.h"

namespace {

// [docspace]
class ExampleDocSpace final : public qor::HeapObject<ExampleDocSpace, IqorProperties> {
public:
    // A document space of identifier id, named name; null without memory for it.
    static ExampleDocSpace* Create(IUnknown* owner, IMalloc* allocator, const GUID& id, const OLECHAR* name) {
        auto* space = new (std::nothrow) ExampleDocSpace(owner, allocator, id);
        if (space != nullptr && space->name_.Assign(name) != S_OK) {
            delete space;
            return nullptr;
        }
        return space;
    }

    // IqorProperties: the display name, a qor string of the system's allocator for the caller to
    // free with it.
    HRESULT STDMETHODCALLTYPE GetPropValStringById(const GUID* property, OLECHAR** out) override {
        if (property == nullptr || out == nullptr) return E_INVALIDARG;
        if (!IsEqualGUID(*property, qorProp_DisplayName)) return QORRC_INVALID_PROPERTY_ID;
        return QOR_CREATE_STRING(allocator_, name_.Get(), out);
    }
    // The document space's identifier: the ServiceObjectID of its entry, what ConnectDocSpace
    // takes.
    HRESULT STDMETHODCALLTYPE GetPropValIdById(const GUID* property, GUID* out) override {
        if (property == nullptr || out == nullptr) return E_INVALIDARG;
        if (!IsEqualGUID(*property, qorProp_SystemId)) return QORRC_INVALID_PROPERTY_ID;
        *out = id_;
        return S_OK;
    }
    // No boolean or integer property; the other slots are only forwarded by systems, and a
    // document space has nothing to forward them to.
    HRESULT STDMETHODCALLTYPE GetPropValBooleanById(const GUID* property, uint16_t* out) override {
        return property == nullptr || out == nullptr ? E_INVALIDARG : QORRC_INVALID_PROPERTY_ID;
    }
    HRESULT STDMETHODCALLTYPE GetPropValInteger32ById(const GUID* property, int32_t* out) override {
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
    // IUnknown comes from the kit: this table of what it answers, tested in order, and a count;
    // the last Release deletes it.
    friend HeapObject;
    static constexpr qor::InterfaceEntry<ExampleDocSpace> kInterfaces[] = {
        {&IID_IUnknown, qor::Offer<ExampleDocSpace, IqorProperties>},
        {&IID_IqorProperties, qor::Offer<ExampleDocSpace, IqorProperties>},
    };

    ExampleDocSpace(IUnknown* owner, IMalloc* allocator, const GUID& id) : owner_(owner), allocator_(allocator), id_(id) {}
    ~ExampleDocSpace() = default;

    qor::ComPtr<IUnknown> owner_;  // counted: the system lives as long as its document spaces
    IMalloc* allocator_;           // the system's, which lives as long as the system
    GUID id_;
    qor::HeapQorString name_;  // the module's own copy
};
// [docspace]

// [scopefactory]
class ExampleScopeFactory final : public qor::HeapObject<ExampleScopeFactory, IqorScopeFactory> {
public:
    explicit ExampleScopeFactory(IUnknown* owner) : owner_(owner) {}

    // The sum of the first three arguments, written to the pointer-sized integer at a4.
    HRESULT STDMETHODCALLTYPE ScopeFactoryOperation1(ULONG_PTR a1, ULONG_PTR a2, ULONG_PTR a3, ULONG_PTR a4) override {
        if (a4 == 0) return E_INVALIDARG;
        *reinterpret_cast<ULONG_PTR*>(a4) = a1 + a2 + a3;
        return S_OK;
    }

    // The owning system's description of the result code a1, written as a qor string of the
    // system's allocator to the string pointer at a2; the system's own answer.
    HRESULT STDMETHODCALLTYPE ScopeFactoryOperation2(ULONG_PTR a1, ULONG_PTR a2) override {
        if (a2 == 0) return E_INVALIDARG;
        auto* out = reinterpret_cast<OLECHAR**>(a2);
        *out = nullptr;
        qor::ComPtr<IqorSystem> system;
        const HRESULT hr = owner_->QueryInterface(IID_IqorSystem, system.PutVoid());
        if (FAILED(hr) || !system) return hr == S_OK ? E_UNEXPECTED : hr;
        return system->GetResultCodeDescription(static_cast<HRESULT>(a1), out);
    }

private:
    friend HeapObject;
    static constexpr qor::InterfaceEntry<ExampleScopeFactory> kInterfaces[] = {
        {&IID_IUnknown, qor::Offer<ExampleScopeFactory, IqorScopeFactory>},
        {&IID_IqorScopeFactory, qor::Offer<ExampleScopeFactory, IqorScopeFactory>},
    };

    ~ExampleScopeFactory() = default;  // the owner may be gone already: nothing of it is touched

    IUnknown* owner_;  // not counted: the owner holds this factory, not the other way round
};
// [scopefactory]

// Hands out the first reference of a new object under the interface asked for: held while it
// is asked, it goes again when it refuses.
template <typename T>
HRESULT HandOut(T* made, const GUID& iid, void** out) {
    const qor::ComPtr<T> object(made);
    if (!object) return E_OUTOFMEMORY;
    return object->QueryInterface(iid, out);
}

constexpr OLECHAR kDefaultName[] = OLESTR("Example document space");

}  // namespace

// [entry]
QOR_EXPORT HRESULT STDMETHODCALLTYPE QOR_GetServiceObject(uint32_t /*context*/, OLECHAR* profile, IMalloc* allocator,
                                                          IUnknown* owner, int32_t encoding, const OLECHAR* /*locale*/,
                                                          const GUID* type, const GUID* id, const GUID* iid, void** out) {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    if (allocator == nullptr || owner == nullptr || type == nullptr || iid == nullptr) return E_INVALIDARG;
    if (encoding != QOR_ENCODING_DEFAULT) return E_INVALIDARG;
    if (IsEqualGUID(*type, QOR_SERVICE_TYPE_DOCSPACE)) {
        // Named by its entry's profile, when it has one.
        const OLECHAR* name = profile != nullptr && profile[0] != 0 ? profile : kDefaultName;
        return HandOut(ExampleDocSpace::Create(owner, allocator, id != nullptr ? *id : GUID{}, name), *iid, out);
    }
    if (IsEqualGUID(*type, QOR_SERVICE_TYPE_SCOPEFACTORY)) return HandOut(new (std::nothrow) ExampleScopeFactory(owner), *iid, out);
    return QORRC_ITEM_NOT_FOUND;  // a service type this module does not serve
}
// [entry]
