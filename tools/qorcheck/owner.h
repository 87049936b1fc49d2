// The owner qorcheck hands a module, of the kind that connects it: for a system, one that answers
// as the System Manager does (IqorSystemManager, IqorOIID, IqorServiceRegistry); for a document
// space, a scope factory or a service of another type, one that answers as a System Object does
// (IqorSystem, IqorProperties, IqorOIID, IqorServiceRegistry). It has one count for all its
// interfaces, and records by interface every reference handed out, added and given back, so that
// a reference a module keeps is named by the interface it came through.
//
// It connects nothing and decodes nothing: no system or document space is behind it, its
// registry holds no entry and takes none, and its OIID decoding answers "not supported".
#pragma once

#include <atomic>
#include <string>

#include "allocator.h"
#include "qor/object.h"

namespace qorcheck {

class RecordingOwner {
public:
    enum class Kind { SystemManager, SystemObject };

    // The allocator is the one handed to the module: GetMalloc answers with it, texts come from it.
    RecordingOwner(Kind kind, CountingAllocator& allocator, const GUID& systemId);
    RecordingOwner(const RecordingOwner&) = delete;
    RecordingOwner& operator=(const RecordingOwner&) = delete;

    // The owner as the module receives it, without a reference of its own (the checker's own
    // reference is the owner's first).
    IUnknown* Unknown();
    // The references the module holds on the owner: its count beyond the checker's one.
    int32_t References() const { return refs_.load() - 1; }
    // By interface, the references taken and given back since the owner was made: "IqorSystem: 2
    // taken, 1 given back"; empty when none was taken.
    std::string Ledger() const;

private:
    enum Facet { kSystemManager, kSystem, kProperties, kOIID, kRegistry, kEnumerator, kFacetCount };

    HRESULT Query(REFIID riid, void** out);
    ULONG AddRefThrough(Facet facet);
    ULONG ReleaseThrough(Facet facet);
    bool Offers(Facet facet) const;
    HRESULT Enumerator(const GUID* iid, void** out);

    template <Facet F, typename I>
    struct Part : I {
        explicit Part(RecordingOwner& owner) : owner_(owner) {}
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override { return owner_.Query(riid, out); }
        ULONG STDMETHODCALLTYPE AddRef() override { return owner_.AddRefThrough(F); }
        ULONG STDMETHODCALLTYPE Release() override { return owner_.ReleaseThrough(F); }
        RecordingOwner& owner_;
    };

    struct SystemManagerPart final : Part<kSystemManager, IqorSystemManager> {
        using Part::Part;
        HRESULT STDMETHODCALLTYPE ConnectSystem(const GUID* systemId, const OLECHAR* locale, const GUID* iid, void** out) override;
        HRESULT STDMETHODCALLTYPE EnumerateSystems(const GUID* iid, void** out) override;
        HRESULT STDMETHODCALLTYPE GetMalloc(const GUID* iid, void** out) override;
    };
    struct SystemPart final : Part<kSystem, IqorSystem> {
        using Part::Part;
        HRESULT STDMETHODCALLTYPE ConnectDocSpace(const GUID* docSpaceId, const OLECHAR* locale, const GUID* iid, void** out) override;
        HRESULT STDMETHODCALLTYPE GetResultCodeDescription(HRESULT code, OLECHAR** out) override;
        HRESULT STDMETHODCALLTYPE EnumerateDocSpaces(const GUID* iid, void** out) override;
    };
    struct PropertiesPart final : Part<kProperties, IqorProperties> {
        using Part::Part;
        HRESULT STDMETHODCALLTYPE PropertiesOperation1(ULONG_PTR, ULONG_PTR) override { return QORRC_NOT_SUPPORTED; }
        HRESULT STDMETHODCALLTYPE GetPropValBooleanById(const GUID* property, uint16_t* out) override;
        HRESULT STDMETHODCALLTYPE PropertiesOperation2(ULONG_PTR, ULONG_PTR) override { return QORRC_NOT_SUPPORTED; }
        HRESULT STDMETHODCALLTYPE GetPropValInteger32ById(const GUID* property, int32_t* out) override;
        HRESULT STDMETHODCALLTYPE PropertiesOperation3(ULONG_PTR, ULONG_PTR) override { return QORRC_NOT_SUPPORTED; }
        HRESULT STDMETHODCALLTYPE PropertiesOperation4(ULONG_PTR, ULONG_PTR) override { return QORRC_NOT_SUPPORTED; }
        HRESULT STDMETHODCALLTYPE PropertiesOperation5(ULONG_PTR, ULONG_PTR) override { return QORRC_NOT_SUPPORTED; }
        HRESULT STDMETHODCALLTYPE GetPropValStringById(const GUID* property, OLECHAR** out) override;
        HRESULT STDMETHODCALLTYPE PropertiesOperation6(ULONG_PTR, ULONG_PTR) override { return QORRC_NOT_SUPPORTED; }
        HRESULT STDMETHODCALLTYPE PropertiesOperation7(ULONG_PTR, ULONG_PTR) override { return QORRC_NOT_SUPPORTED; }
        HRESULT STDMETHODCALLTYPE PropertiesOperation8(ULONG_PTR, ULONG_PTR, ULONG_PTR) override { return QORRC_NOT_SUPPORTED; }
        HRESULT STDMETHODCALLTYPE PropertiesOperation9(ULONG_PTR, ULONG_PTR, ULONG_PTR) override { return QORRC_NOT_SUPPORTED; }
        HRESULT STDMETHODCALLTYPE GetPropValIdById(const GUID* property, GUID* out) override;
        HRESULT STDMETHODCALLTYPE PropertiesOperation10(ULONG_PTR, ULONG_PTR) override { return QORRC_NOT_SUPPORTED; }
        HRESULT STDMETHODCALLTYPE PropertiesOperation11(ULONG_PTR, ULONG_PTR) override { return QORRC_NOT_SUPPORTED; }
        HRESULT STDMETHODCALLTYPE PropertiesOperation12(ULONG_PTR, ULONG_PTR) override { return QORRC_NOT_SUPPORTED; }
    };
    struct OIIDPart final : Part<kOIID, IqorOIID> {
        using Part::Part;
        HRESULT STDMETHODCALLTYPE GetDocSpaceId(const OLECHAR* oiid, GUID* out) override;
        HRESULT STDMETHODCALLTYPE GetSystemId(const OLECHAR* oiid, GUID* out) override;
        HRESULT STDMETHODCALLTYPE GetGuid(const OLECHAR* oiid, GUID* out) override;
        HRESULT STDMETHODCALLTYPE GetObjectIdText(const OLECHAR* oiid, OLECHAR** out) override;
    };
    struct RegistryPart final : Part<kRegistry, IqorServiceRegistry> {
        using Part::Part;
        HRESULT STDMETHODCALLTYPE GetServiceEntry(const GUID* key, GUID* id, GUID* type, OLECHAR** profile, GUID* moduleType,
                                                  OLECHAR** location, int32_t* encoding, uint16_t* flag) override;
        HRESULT STDMETHODCALLTYPE FindServiceEntry(const GUID* afterKey, const GUID* idFilter, const GUID* typeFilter,
                                                   const int32_t* encodingFilter, const OLECHAR* profileFilter, GUID* outKey, GUID* id,
                                                   GUID* type, OLECHAR** profile, GUID* moduleType, OLECHAR** location,
                                                   int32_t* encoding, uint16_t* flag) override;
        HRESULT STDMETHODCALLTYPE Reserved1(uint32_t) override { return QORRC_NOT_SUPPORTED; }
        HRESULT STDMETHODCALLTYPE PublishServiceEntry(const GUID* id, const GUID* type, const OLECHAR* profile, const GUID* moduleType,
                                                      const OLECHAR* location, int32_t encoding, GUID* outKey) override;
        HRESULT STDMETHODCALLTYPE UnpublishServiceEntry(const GUID* key) override;
        HRESULT STDMETHODCALLTYPE Reserved2(uint32_t) override { return QORRC_NOT_SUPPORTED; }
    };
    class EmptyEnumerator;

    const Kind kind_;
    CountingAllocator& allocator_;
    const GUID systemId_;
    std::atomic<int32_t> refs_{1};  // the checker's own
    std::atomic<int32_t> taken_[kFacetCount] = {};
    std::atomic<int32_t> given_[kFacetCount] = {};
    SystemManagerPart systemManager_{*this};
    SystemPart system_{*this};
    PropertiesPart properties_{*this};
    OIIDPart oiid_{*this};
    RegistryPart registry_{*this};
};

}  // namespace qorcheck
