#include "system_object.h"

#include <new>

#include "trace.h"

namespace qor {

CqorSystemObject::CqorSystemObject(uint32_t context, IMalloc* allocator, IUnknown* owner, int32_t encoding,
                                   const OLECHAR* locale, const GUID* type, const GUID* id, const GUID* iid, void** out,
                                   ServiceModuleTable& modules)
    : context_(context), allocator_(allocator), encoding_(encoding), modules_(modules) {
    status_ = Construct(owner, locale, type, id, iid, out);
    constructed_.store(true, std::memory_order_release);
}

HRESULT CqorSystemObject::Construct(IUnknown* owner, const OLECHAR* locale, const GUID* type, const GUID* id,
                                    const GUID* iid, void** out) {
    owner_ = ComPtr<IUnknown>(owner);
    // Without memory for the copy the system simply has no locale (the copy stays null).
    if (locale != nullptr) locale_.Assign(locale);
    if (type != nullptr) serviceType_ = *type;
    if (id != nullptr) serviceId_ = *id;

    registry_.reset(new (std::nothrow) CqorServiceRegistry(Primary(), QOR_SYSTEM_OBJECT_REGISTRY_KEY, encoding_, allocator_));
    HRESULT status = registry_ ? registry_->GetConstructionStatus() : E_OUTOFMEMORY;
    if (status != S_OK) return status;

    // A missing interface identifier is refused rather than read through.
    status = iid != nullptr ? QueryInterface(*iid, out) : E_INVALIDARG;
    if (status != S_OK) return status;

    // Asked only now, so the entry itself never hands out IqorOIID. An owner that refuses simply
    // leaves this system without OIID decoding.
    // Whatever a refusing owner wrote is not a reference.
    if (owner_) owner_.As(ownerOIID_);
    return S_OK;
}

CqorSystemObject::~CqorSystemObject() {
    locale_.Reset();
    ownerOIID_.Reset();
    owner_.Reset();
    if (IqorScopeFactory* factory = scopeFactory_.exchange(nullptr)) factory->Release();
    registry_.reset();
}

HRESULT STDMETHODCALLTYPE CqorSystemObject::QueryInterface(REFIID riid, void** out) {
    Trace("\tDebug: Call to CqorSystemObject::IUnknown::QueryInterface\n");
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    using Self = CqorSystemObject;
    static constexpr InterfaceEntry<Self> kInterfaces[] = {
        {&IID_IUnknown, Offer<Self, IqorSystem>},
        {&IID_IqorSystem, Offer<Self, IqorSystem>},
        // Two interfaces of the family that this system does not offer.
        {&IID_IqorLegacy20, nullptr},
        {&IID_IqorLegacy3A, nullptr},
        {&IID_IqorProperties, Offer<Self, IqorProperties>},
        {&IID_IqorServiceRegistry, [](Self& self) -> IUnknown* { return self.registry_->GetRegistryInterface(); }},
        {&IID_IqorOIID, [](Self& self) { return self.ownerOIID_ ? Offer<Self, IqorOIID>(self) : nullptr; }},
        {&IID_IqorScopeFactory, [](Self& self) { return self.ScopeFactory() ? Offer<Self, IqorScopeFactory>(self) : nullptr; }},
    };
    return FindInterface(*this, kInterfaces, riid, out);
}

ULONG STDMETHODCALLTYPE CqorSystemObject::AddRef() {
    return static_cast<ULONG>(refs_.Add([](int32_t before, int32_t after) {
        TraceF("\tDebug: Call to CqorSystemObject::IUnknown::AddRef(%d to %d)\n", static_cast<int>(before),
               static_cast<int>(after));
    }));
}

ULONG STDMETHODCALLTYPE CqorSystemObject::Release() {
    const int32_t left = refs_.Remove([](int32_t before, int32_t after) {
        TraceF("\tDebug: Call to CqorSystemObject::IUnknown::Release(%d to %d)\n", static_cast<int>(before),
               static_cast<int>(after));
    });
    if (left > 0) return static_cast<ULONG>(left);
    // Reached 0 while still being constructed: its creator decides what becomes of it.
    if (!constructed_.load(std::memory_order_acquire)) return 0;
    delete this;
    return 0;
}

}  // namespace qor
