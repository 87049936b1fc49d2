#include "system_manager.h"

#include <cstdio>
#include <new>

#include "trace.h"

namespace qor {

CqorSystemManager::CqorSystemManager(uint32_t context, uint32_t /*ignored*/, IUnknown* allocatorSource, int32_t encoding,
                                     const OLECHAR* locale, const GUID* iid, void** out) {
    *out = nullptr;
    if (encoding != QOR_ENCODING_DEFAULT) {
        std::printf("\tWARNING: encoding set to %d", static_cast<int>(encoding));
        status_ = E_INVALIDARG;
        return;
    }
    encoding_ = encoding;
    context_ = context;

    if (allocatorSource != nullptr) {
        status_ = allocatorSource->QueryInterface(IID_IMalloc, reinterpret_cast<void**>(&allocator_));
        if (status_ != S_OK) {
            allocator_ = nullptr;  // whatever a refusing source wrote there is not ours
            return;
        }
    } else {
        const HRESULT hr = CoGetMalloc(1, &allocator_);
        if (hr != S_OK || allocator_ == nullptr) {
            allocator_ = nullptr;
            status_ = hr == E_INVALIDARG ? E_INVALIDARG : E_OUTOFMEMORY;
            return;
        }
    }

    status_ = QOR_CREATE_STRING(allocator_, locale != nullptr ? locale : OLESTR("en_US"), &locale_);
    if (status_ != S_OK) return;

    registry_ = new (std::nothrow) CqorServiceRegistry(static_cast<IqorSystemManager*>(this), kSystemManagerRegistryPath,
                                                       encoding_, allocator_);
    if (registry_ == nullptr) {
        status_ = E_OUTOFMEMORY;
        return;
    }
    status_ = registry_->GetConstructionStatus();
    if (status_ != S_OK) return;

    // A missing interface identifier is refused rather than read through.
    status_ = iid != nullptr ? QueryInterface(*iid, out) : E_INVALIDARG;
}

CqorSystemManager::~CqorSystemManager() {
    delete registry_;
    QOR_FREE_STRING(allocator_, locale_);
    if (allocator_ != nullptr) allocator_->Release();
}

HRESULT STDMETHODCALLTYPE CqorSystemManager::QueryInterface(REFIID riid, void** out) {
    qor::Trace("\tDebug: Call to CqorSystemManager::IUnknown::QueryInterface\n");
    if (out == nullptr) return E_NOINTERFACE;
    *out = nullptr;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IqorSystemManager)) {
        auto* primary = static_cast<IqorSystemManager*>(this);
        *out = primary;
        primary->AddRef();
        return S_OK;
    }
    if (IsEqualGUID(riid, IID_IqorOIID)) {
        auto* oiid = static_cast<IqorOIID*>(this);
        *out = oiid;
        oiid->AddRef();
        return S_OK;
    }
    if (IsEqualGUID(riid, IID_IqorServiceRegistry) && registry_ != nullptr) {
        *out = registry_->GetRegistryInterface();
        return S_OK;
    }
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CqorSystemManager::AddRef() {
    const int32_t before = refs_.load();
    std::printf("\tDebug: Call to CqorSystemManager::IUnknown::AddRef(%d to %d)\n", static_cast<int>(before),
                static_cast<int>(before + 1));
    return static_cast<ULONG>(refs_.fetch_add(1) + 1);
}

ULONG STDMETHODCALLTYPE CqorSystemManager::Release() {
    const int32_t before = refs_.load();
    std::printf("\tDebug: Call to CqorSystemManager::IUnknown::Release(%d to %d)\n", static_cast<int>(before),
                static_cast<int>(before - 1));
    const int32_t left = refs_.fetch_sub(1) - 1;
    if (left > 0) return static_cast<ULONG>(left);
    delete this;
    return 0;
}

HRESULT STDMETHODCALLTYPE CqorSystemManager::GetMalloc(const GUID* iid, void** out) {
    qor::Trace("\tDebug: Call to CqorSystemManager::IqorSystemManager::GetMalloc\n");
    if (allocator_ == nullptr) return E_UNEXPECTED;
    if (iid == nullptr) return E_INVALIDARG;
    return allocator_->QueryInterface(*iid, out);
}

}  // namespace qor
