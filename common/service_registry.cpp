/*
 * Builds the registry object on its owner's COM identity and forwards interface queries and
 * reference counts there. The forwarding calls use the owner pointer unchecked, so a caller looks
 * at GetConstructionStatus before anything else.
 */
#include "service_registry.h"

#include <cstring>
#include <new>

#include "trace.h"

namespace qor {

CqorServiceRegistry::CqorServiceRegistry(IUnknown* owner, const char* keyPath, int32_t encoding, IMalloc* allocator)
    : owner_(owner), allocator_(allocator) {
    if (owner == nullptr || keyPath == nullptr || allocator == nullptr) {
        status_ = E_INVALIDARG;
        return;
    }
    encoding_ = encoding;
    // Counts the terminator, so the memcpy below carries it over: "ab" takes 3 bytes.
    const size_t size = std::strlen(keyPath) + 1;
    keyPath_ = new (std::nothrow) char[size];
    if (keyPath_ == nullptr) {
        status_ = E_OUTOFMEMORY;
        return;
    }
    std::memcpy(keyPath_, keyPath, size);
}

// After a failed construction the pointer is still null, which delete[] accepts.
CqorServiceRegistry::~CqorServiceRegistry() { delete[] keyPath_; }

HRESULT STDMETHODCALLTYPE CqorServiceRegistry::QueryInterface(REFIID riid, void** out) {
    Trace("\tDebug: Call to CqorServiceRegistry::IUnknown::QueryInterface\n");
    return owner_->QueryInterface(riid, out);
}

ULONG STDMETHODCALLTYPE CqorServiceRegistry::AddRef() {
    Trace("\tDebug: Call to CqorServiceRegistry::IUnknown::AddRef\n");
    return owner_->AddRef();
}

ULONG STDMETHODCALLTYPE CqorServiceRegistry::Release() {
    Trace("\tDebug: Call to CqorServiceRegistry::IUnknown::Release\n");
    return owner_->Release();
}

IqorServiceRegistry* CqorServiceRegistry::GetRegistryInterface() {
    // Counted on the owner directly, which writes no trace line here; the caller's Release on the
    // returned pointer gives it back.
    owner_->AddRef();
    return this;
}

HRESULT STDMETHODCALLTYPE CqorServiceRegistry::Reserved1(uint32_t) { return QORRC_NOT_SUPPORTED; }
HRESULT STDMETHODCALLTYPE CqorServiceRegistry::Reserved2(uint32_t) { return QORRC_NOT_SUPPORTED; }

}  // namespace qor
