#include "system_manager.h"

#include <new>

#include "trace.h"

namespace qor {

CqorSystemManager::CqorSystemManager(uint32_t context, uint32_t /*ignored*/, IUnknown* allocatorSource, int32_t encoding,
                                     const OLECHAR* locale, const GUID* iid, void** out) {
    *out = nullptr;
    if (encoding != QOR_ENCODING_DEFAULT) {
        // Clients see this warning as it stands, without a line break.
        TraceF("\tWARNING: encoding set to %d", static_cast<int>(encoding));
        status_ = E_INVALIDARG;
        return;
    }
    encoding_ = encoding;
    context_ = context;

    if (allocatorSource != nullptr) {
        IMalloc* given = nullptr;
        const HRESULT hr = allocatorSource->QueryInterface(IID_IMalloc, reinterpret_cast<void**>(&given));
        // Whatever a refusing source wrote there is not ours. A success code other than S_OK is
        // still a success: the allocator it gave is taken, and its reference kept.
        if (FAILED(hr)) {
            status_ = hr;
            return;
        }
        allocator_.Attach(given);
        if (!allocator_) {
            status_ = E_INVALIDARG;  // a source that succeeds without an allocator gives none
            return;
        }
    } else {
        IMalloc* task = nullptr;
        const HRESULT hr = CoGetMalloc(1, &task);
        if (hr != S_OK || task == nullptr) {
            status_ = hr == E_INVALIDARG ? E_INVALIDARG : E_OUTOFMEMORY;
            return;
        }
        allocator_.Attach(task);
    }

    locale_ = QorString(allocator_.Get());
    status_ = locale_.Assign(locale != nullptr ? locale : OLESTR("en_US"));
    if (status_ != S_OK) return;

    registry_.reset(new (std::nothrow) CqorServiceRegistry(static_cast<IqorSystemManager*>(this),
                                                           QOR_SYSTEM_MANAGER_REGISTRY_KEY, encoding_, allocator_.Get()));
    if (!registry_) {
        status_ = E_OUTOFMEMORY;
        return;
    }
    status_ = registry_->GetConstructionStatus();
    if (status_ != S_OK) return;

    // A missing interface identifier is refused rather than read through.
    status_ = iid != nullptr ? QueryInterface(*iid, out) : E_INVALIDARG;
}

CqorSystemManager::~CqorSystemManager() {
    registry_.reset();
    locale_.Reset();
    allocator_.Reset();
}

HRESULT STDMETHODCALLTYPE CqorSystemManager::QueryInterface(REFIID riid, void** out) {
    Trace("\tDebug: Call to CqorSystemManager::IUnknown::QueryInterface\n");
    // E_NOINTERFACE, where the other objects answer E_INVALIDARG: kept as clients know it.
    if (out == nullptr) return E_NOINTERFACE;
    *out = nullptr;
    static constexpr InterfaceEntry<CqorSystemManager> kInterfaces[] = {
        {&IID_IUnknown, Offer<CqorSystemManager, IqorSystemManager>},
        {&IID_IqorSystemManager, Offer<CqorSystemManager, IqorSystemManager>},
        {&IID_IqorOIID, Offer<CqorSystemManager, IqorOIID>},
        {&IID_IqorServiceRegistry,
         [](CqorSystemManager& self) -> IUnknown* {
             return self.registry_ != nullptr ? self.registry_->GetRegistryInterface() : nullptr;
         }},
    };
    return FindInterface(*this, kInterfaces, riid, out);
}

ULONG STDMETHODCALLTYPE CqorSystemManager::AddRef() {
    return static_cast<ULONG>(refs_.Add([](int32_t before, int32_t after) {
        TraceF("\tDebug: Call to CqorSystemManager::IUnknown::AddRef(%d to %d)\n", static_cast<int>(before),
               static_cast<int>(after));
    }));
}

ULONG STDMETHODCALLTYPE CqorSystemManager::Release() {
    const int32_t left = refs_.Remove([](int32_t before, int32_t after) {
        TraceF("\tDebug: Call to CqorSystemManager::IUnknown::Release(%d to %d)\n", static_cast<int>(before),
               static_cast<int>(after));
    });
    if (left > 0) return static_cast<ULONG>(left);
    delete this;
    return 0;
}

HRESULT STDMETHODCALLTYPE CqorSystemManager::GetMalloc(const GUID* iid, void** out) {
    Trace("\tDebug: Call to CqorSystemManager::IqorSystemManager::GetMalloc\n");
    if (!allocator_) return E_UNEXPECTED;
    if (iid == nullptr) return E_INVALIDARG;
    return allocator_->QueryInterface(*iid, out);
}

}  // namespace qor
