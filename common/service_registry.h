// The service registry object: an owner's (System Manager's or System Object's) view of its
// registry key. It has no reference count of its own: its IUnknown is its owner's.
#pragma once

#include "qor/qor.h"
#include "service_entry.h"

namespace qor {

class CqorServiceRegistry : public IqorServiceRegistry {
public:
    // Records E_INVALIDARG when owner, key path or allocator is missing (the encoding is then not
    // stored), E_OUTOFMEMORY when the key path cannot be copied. Adds no reference to either.
    CqorServiceRegistry(IUnknown* owner, const char* keyPath, int32_t encoding, IMalloc* allocator);
    CqorServiceRegistry(const CqorServiceRegistry&) = delete;
    CqorServiceRegistry& operator=(const CqorServiceRegistry&) = delete;

    // IUnknown: the owner's.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IqorServiceRegistry
    HRESULT STDMETHODCALLTYPE GetServiceEntry(const GUID* key, GUID* id, GUID* type, OLECHAR** profile, GUID* moduleType,
                                              OLECHAR** location, int32_t* encoding, uint16_t* flag) override;
    HRESULT STDMETHODCALLTYPE FindServiceEntry(const GUID* afterKey, const GUID* idFilter, const GUID* typeFilter,
                                               const int32_t* encodingFilter, const OLECHAR* profileFilter, GUID* outKey,
                                               GUID* id, GUID* type, OLECHAR** profile, GUID* moduleType, OLECHAR** location,
                                               int32_t* encoding, uint16_t* flag) override;
    HRESULT STDMETHODCALLTYPE Reserved1(uint32_t unused) override;
    HRESULT STDMETHODCALLTYPE PublishServiceEntry(const GUID* id, const GUID* type, const OLECHAR* profile,
                                                  const GUID* moduleType, const OLECHAR* location, int32_t encoding,
                                                  GUID* outKey) override;
    HRESULT STDMETHODCALLTYPE UnpublishServiceEntry(const GUID* key) override;
    HRESULT STDMETHODCALLTYPE Reserved2(uint32_t unused) override;

    // The class's one virtual operation of its own, in the table after IqorServiceRegistry's.
    // Frees the key path copy; releases nothing.
    virtual ~CqorServiceRegistry();

    // Adds a reference to the owner and hands out the registry interface.
    IqorServiceRegistry* GetRegistryInterface();
    HRESULT GetConstructionStatus() const { return status_; }

    // ---- the store: entries below HKEY_LOCAL_MACHINE\<key path>, one subkey each ----
    // Reads the entry named by key (the all-zero key: the first subkey) into props.
    HRESULT ReadEntry(const GUID& key, ServiceEntryProperties& props);
    // Reads the subkey at the cursor's index into props and advances the cursor.
    HRESULT ReadNextEntry(ServiceRegistryCursor* cursor, ServiceEntryProperties& props);
    // Creates the entry named by props' key name with all of props' pairs.
    HRESULT WriteEntry(const ServiceEntryProperties& props);
    HRESULT DeleteEntry(const GUID& key);
    // Key of the first entry, in the registry's order, with that identifier, type and encoding.
    HRESULT FindEntryKey(const GUID& id, const GUID& type, int32_t encoding, GUID* outKey);
    HRESULT OpenCursor(ServiceRegistryCursor** out);
    HRESULT CloseCursor(ServiceRegistryCursor** cursor);

    int32_t Encoding() const { return encoding_; }
    IMalloc* Allocator() const { return allocator_; }
    const char* KeyPath() const { return keyPath_; }

private:
    int32_t encoding_ = 0;
    HRESULT status_ = S_OK;
    IUnknown* owner_ = nullptr;
    IMalloc* allocator_ = nullptr;
    char* keyPath_ = nullptr;
};

}  // namespace qor
