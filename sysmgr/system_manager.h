// The System Manager: the object a client starts from.
#pragma once

#include <memory>

#include "qor/object.h"
#include "qor/qor.h"
#include "service_registry.h"

namespace qor {

class CqorSystemManager : public IqorSystemManager, public IqorOIID {
public:
    // Takes the seven arguments of qorConnectSystemManager; sets *out to null first and, as its
    // last step, to the requested interface. The outcome is the construction status.
    CqorSystemManager(uint32_t context, uint32_t ignored, IUnknown* allocatorSource, int32_t encoding, const OLECHAR* locale,
                      const GUID* iid, void** out);
    CqorSystemManager(const CqorSystemManager&) = delete;
    CqorSystemManager& operator=(const CqorSystemManager&) = delete;

    // IUnknown (shared by both interfaces)
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IqorSystemManager
    HRESULT STDMETHODCALLTYPE ConnectSystem(const GUID* systemId, const OLECHAR* locale, const GUID* iid, void** out) override;
    HRESULT STDMETHODCALLTYPE EnumerateSystems(const GUID* iid, void** out) override;
    HRESULT STDMETHODCALLTYPE GetMalloc(const GUID* iid, void** out) override;

    // The class's own operations, in the primary table after IqorSystemManager's, where modules
    // built against this layout find them. They must be declared before IqorOIID's operations,
    // which would otherwise take these slots.
    virtual ~CqorSystemManager();
    virtual HRESULT GetConstructionStatus() { return status_; }

    // IqorOIID
    HRESULT STDMETHODCALLTYPE GetDocSpaceId(const OLECHAR* oiid, GUID* out) override;
    HRESULT STDMETHODCALLTYPE GetSystemId(const OLECHAR* oiid, GUID* out) override;
    HRESULT STDMETHODCALLTYPE GetGuid(const OLECHAR* oiid, GUID* out) override;
    HRESULT STDMETHODCALLTYPE GetObjectIdText(const OLECHAR* oiid, OLECHAR** out) override;

private:
    // Shared by the three identifier decoders.
    enum class OIIDPart { System, DocSpace, Guid };
    HRESULT DecodeId(const OLECHAR* oiid, GUID* out, OIIDPart part);

    uint32_t context_ = 0;
    ComPtr<IMalloc> allocator_;
    int32_t encoding_ = 0;
    QorString locale_{nullptr};  // made with the allocator
    HRESULT status_ = S_OK;
    RefCount refs_;
    std::unique_ptr<CqorServiceRegistry> registry_;
};

}  // namespace qor
