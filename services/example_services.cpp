// The example service module: the document spaces and the default scope factory of the example
// system. It is built against qor/qor.h alone, as any module of a system's author would be, and
// is what such an author copies from.
//
// A System Object connects it through its own service registry, calling QOR_GetServiceObject
// with itself as owner and the service type of the entry:
//   - QOR_SERVICE_TYPE_DOCSPACE: a document space. It holds a reference on its owner while it
//     lives, so the system outlives every document space a client still holds.
//   - QOR_SERVICE_TYPE_SCOPEFACTORY: the scope factory. The System Object keeps it for its whole
//     life, so it holds no counted reference back (a cycle would free neither), uses its owner
//     only while the owner holds it, and touches neither owner nor allocator when destroyed.
#include <atomic>
#include <new>

#include "qor/qor.h"

namespace {

class ExampleDocSpace final : public IUnknown {
public:
    explicit ExampleDocSpace(IUnknown* owner) : owner_(owner) { owner_->AddRef(); }
    ExampleDocSpace(const ExampleDocSpace&) = delete;
    ExampleDocSpace& operator=(const ExampleDocSpace&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (out == nullptr) return E_INVALIDARG;
        *out = nullptr;
        if (!IsEqualGUID(riid, IID_IUnknown)) return E_NOINTERFACE;
        *out = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

private:
    ~ExampleDocSpace() { owner_->Release(); }

    std::atomic<ULONG> refs_{0};
    IUnknown* owner_;
};

class ExampleScopeFactory final : public IqorScopeFactory {
public:
    explicit ExampleScopeFactory(IUnknown* owner) : owner_(owner) {}
    ExampleScopeFactory(const ExampleScopeFactory&) = delete;
    ExampleScopeFactory& operator=(const ExampleScopeFactory&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (out == nullptr) return E_INVALIDARG;
        *out = nullptr;
        if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_IqorScopeFactory)) return E_NOINTERFACE;
        *out = static_cast<IqorScopeFactory*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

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
        IqorSystem* system = nullptr;
        const HRESULT hr = owner_->QueryInterface(IID_IqorSystem, reinterpret_cast<void**>(&system));
        if (FAILED(hr) || system == nullptr) return hr == S_OK ? E_UNEXPECTED : hr;
        const HRESULT described = system->GetResultCodeDescription(static_cast<HRESULT>(a1), out);
        system->Release();
        return described;
    }

private:
    ~ExampleScopeFactory() = default;  // the owner may be gone already: nothing of it is touched

    std::atomic<ULONG> refs_{0};
    IUnknown* owner_;  // not counted: the owner holds this factory, not the other way round
};

// Hands out the first reference of a new object under the interface asked for, or destroys it.
template <typename T>
HRESULT HandOut(T* object, const GUID& iid, void** out) {
    if (object == nullptr) return E_OUTOFMEMORY;
    object->AddRef();
    const HRESULT hr = object->QueryInterface(iid, out);
    object->Release();  // the object goes again when it refused
    return hr;
}

}  // namespace

QOR_EXPORT HRESULT STDMETHODCALLTYPE QOR_GetServiceObject(uint32_t /*context*/, OLECHAR* /*profile*/, IMalloc* allocator,
                                                              IUnknown* owner, int32_t encoding, const OLECHAR* /*locale*/,
                                                              const GUID* type, const GUID* /*id*/, const GUID* iid, void** out) {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    if (allocator == nullptr || owner == nullptr || type == nullptr || iid == nullptr) return E_INVALIDARG;
    if (encoding != QOR_ENCODING_DEFAULT) return E_INVALIDARG;
    if (IsEqualGUID(*type, QOR_SERVICE_TYPE_DOCSPACE)) return HandOut(new (std::nothrow) ExampleDocSpace(owner), *iid, out);
    if (IsEqualGUID(*type, QOR_SERVICE_TYPE_SCOPEFACTORY)) return HandOut(new (std::nothrow) ExampleScopeFactory(owner), *iid, out);
    return QORRC_ITEM_NOT_FOUND;  // a service type this module does not serve
}
