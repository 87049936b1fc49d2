// The shared header of every qor module: identifiers, result codes, the qor string helpers and
// every interface in its fixed slot order. A separately built service module needs only this
// header (and, on POSIX, libqorplatform).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "qor/platform.h"

// ---- interface identifiers: {387E84xx-7AE7-11D1-8E99-08002BE29E1D}, xx = 0x20 .. 0x49 -------
#define QOR_IID(name, low) \
    inline constexpr IID name = {0x387E8400u + (low), 0x7AE7, 0x11D1, {0x8E, 0x99, 0x08, 0x00, 0x2B, 0xE2, 0x9E, 0x1D}}

QOR_IID(IID_IqorLegacy20, 0x20);  // refused by name by the System Object
QOR_IID(IID_IqorReserved21, 0x21);
QOR_IID(IID_IqorReserved22, 0x22);
QOR_IID(IID_IqorReserved23, 0x23);
QOR_IID(IID_IqorReserved24, 0x24);
QOR_IID(IID_IqorReserved25, 0x25);
QOR_IID(IID_IqorReserved26, 0x26);
QOR_IID(IID_IqorReserved27, 0x27);
QOR_IID(IID_IqorReserved28, 0x28);
QOR_IID(IID_IqorReserved29, 0x29);
QOR_IID(IID_IqorReserved2A, 0x2A);
QOR_IID(IID_IqorReserved2B, 0x2B);
QOR_IID(IID_IqorReserved2C, 0x2C);
QOR_IID(IID_IqorReserved2D, 0x2D);
QOR_IID(IID_IqorReserved2E, 0x2E);
QOR_IID(IID_IqorReserved2F, 0x2F);
QOR_IID(IID_IEnumOfObject, 0x30);
QOR_IID(IID_IqorReserved31, 0x31);
QOR_IID(IID_IqorReserved32, 0x32);
QOR_IID(IID_IqorReserved33, 0x33);
QOR_IID(IID_IqorReserved34, 0x34);
QOR_IID(IID_IqorReserved35, 0x35);
QOR_IID(IID_IqorReserved36, 0x36);
QOR_IID(IID_IqorReserved37, 0x37);
QOR_IID(IID_IqorReserved38, 0x38);
QOR_IID(IID_IqorReserved39, 0x39);
QOR_IID(IID_IqorLegacy3A, 0x3A);  // refused by name by the System Object
QOR_IID(IID_IqorReserved3B, 0x3B);
QOR_IID(IID_IqorOIID, 0x3C);
QOR_IID(IID_IqorReserved3D, 0x3D);
QOR_IID(IID_IqorProperties, 0x3E);
QOR_IID(IID_IqorReserved3F, 0x3F);
QOR_IID(IID_IqorReserved40, 0x40);
QOR_IID(IID_IqorReserved41, 0x41);
QOR_IID(IID_IqorScopeFactory, 0x42);
QOR_IID(IID_IqorServiceRegistry, 0x43);
QOR_IID(IID_IqorReserved44, 0x44);
QOR_IID(IID_IqorSystem, 0x45);
QOR_IID(IID_IqorSystemManager, 0x46);
QOR_IID(IID_IqorReserved47, 0x47);
QOR_IID(IID_IqorReserved48, 0x48);
QOR_IID(IID_IqorReserved49, 0x49);
#undef QOR_IID

// ---- service types: {236B6Bxx-A096-11D0-88FE-00A024E8A766} -----------------------------------
#define QOR_SERVICE_TYPE(name, low) \
    inline constexpr GUID name = {0x236B6B00u + (low), 0xA096, 0x11D0, {0x88, 0xFE, 0x00, 0xA0, 0x24, 0xE8, 0xA7, 0x66}}
QOR_SERVICE_TYPE(QOR_SERVICE_TYPE_SYSTEM, 0x10);
QOR_SERVICE_TYPE(QOR_SERVICE_TYPE_DOCSPACE, 0x11);
QOR_SERVICE_TYPE(QOR_SERVICE_TYPE_RESERVED13, 0x13);
QOR_SERVICE_TYPE(QOR_SERVICE_TYPE_SCOPEFACTORY, 0x14);
QOR_SERVICE_TYPE(QOR_SERVICE_TYPE_RESERVED15, 0x15);
#undef QOR_SERVICE_TYPE

// The module type of every service module: a shared library exporting QOR_GetServiceObject.
inline constexpr GUID QOR_MODULE_TYPE_LIBRARY = {0x07A17523, 0xA626, 0x11D0, {0xB1, 0x1F, 0x00, 0x20, 0xAF, 0x27, 0xA8, 0x37}};
// The scope factory a System Object connects when none is named.
inline constexpr GUID QOR_SCOPEFACTORY_DEFAULT_ID = {0x827E66D0, 0x5239, 0x11D1, {0x85, 0x87, 0x00, 0xA0, 0x24, 0x50, 0x6A, 0x3E}};

// ---- property identifiers: {045C37xx-7AAD-11D1-85E5-00A024E8A452} ----------------------------
#define QOR_PROPERTY(name, low) \
    inline constexpr GUID name = {0x045C3700u + (low), 0x7AAD, 0x11D1, {0x85, 0xE5, 0x00, 0xA0, 0x24, 0xE8, 0xA4, 0x52}}
QOR_PROPERTY(qorProp_DisplayName, 0x5F);
QOR_PROPERTY(qorProp_VersionText, 0x5E);
QOR_PROPERTY(qorProp_Locale, 0xB6);
QOR_PROPERTY(qorProp_SystemOIIDPrefix, 0xCB);
QOR_PROPERTY(qorProp_Boolean3790, 0x90);
QOR_PROPERTY(qorProp_UpdateFlag, 0xB4);
QOR_PROPERTY(qorProp_Boolean37A8, 0xA8);
QOR_PROPERTY(qorProp_Integer37B5, 0xB5);
QOR_PROPERTY(qorProp_SystemId, 0xCE);
#undef QOR_PROPERTY

// ---- result codes of the system's own facility -------------------------------------------------
#define QORRC_INVALID_PROPERTY_ID ((HRESULT)0x8004020B)
#define QORRC_ITEM_NOT_FOUND ((HRESULT)0x8004021A)
#define QORRC_NOT_SUPPORTED ((HRESULT)0x8004021C)
#define QORRC_BAD_RESOURCE_URL ((HRESULT)0x80040227)
#define QORRC_NOT_UNIQUE ((HRESULT)0x8004025A)
#define QORRC_AT_ENUM_END ((HRESULT)0x80040277)

// The only character-set encoding any part of the system accepts.
#define QOR_ENCODING_DEFAULT 1000

// The two service registries, below HKEY_LOCAL_MACHINE: one subkey per entry, named by the
// entry's key in GUID text. Installed systems are entries of the System Manager's; the document
// spaces and scope factories of a system are entries of the System Object's.
inline constexpr char QOR_SYSTEM_MANAGER_REGISTRY_KEY[] = "Software\\QOR\\System Manager Service Registry 1.0";
inline constexpr char QOR_SYSTEM_OBJECT_REGISTRY_KEY[] = "Software\\QOR\\System Object Service Registry 1.0";

// ---- interfaces, in their fixed slot order --------------------------------------------------------
struct IqorSystemManager : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE ConnectSystem(const GUID* systemId, const OLECHAR* locale, const GUID* iid, void** out) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumerateSystems(const GUID* iid, void** out) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMalloc(const GUID* iid, void** out) = 0;
};

struct IqorOIID : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetDocSpaceId(const OLECHAR* oiid, GUID* out) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSystemId(const OLECHAR* oiid, GUID* out) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetGuid(const OLECHAR* oiid, GUID* out) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetObjectIdText(const OLECHAR* oiid, OLECHAR** out) = 0;
};

struct IqorServiceRegistry : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetServiceEntry(const GUID* key, GUID* id, GUID* type, OLECHAR** profile, GUID* moduleType,
                                                      OLECHAR** location, int32_t* encoding, uint16_t* flag) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindServiceEntry(const GUID* afterKey, const GUID* idFilter, const GUID* typeFilter,
                                                       const int32_t* encodingFilter, const OLECHAR* profileFilter, GUID* outKey,
                                                       GUID* id, GUID* type, OLECHAR** profile, GUID* moduleType,
                                                       OLECHAR** location, int32_t* encoding, uint16_t* flag) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved1(uint32_t unused) = 0;
    virtual HRESULT STDMETHODCALLTYPE PublishServiceEntry(const GUID* id, const GUID* type, const OLECHAR* profile,
                                                          const GUID* moduleType, const OLECHAR* location, int32_t encoding,
                                                          GUID* outKey) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnpublishServiceEntry(const GUID* key) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved2(uint32_t unused) = 0;
};

struct IEnumOfObject : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetNext(int32_t count, IUnknown** array, int32_t* fetched) = 0;
};

struct IqorSystem : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE ConnectDocSpace(const GUID* docSpaceId, const OLECHAR* locale, const GUID* iid, void** out) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetResultCodeDescription(HRESULT code, OLECHAR** out) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumerateDocSpaces(const GUID* iid, void** out) = 0;
};

// The two operations are only forwarded; their arguments are pointer-sized integers.
struct IqorScopeFactory : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE ScopeFactoryOperation1(ULONG_PTR a1, ULONG_PTR a2, ULONG_PTR a3, ULONG_PTR a4) = 0;
    virtual HRESULT STDMETHODCALLTYPE ScopeFactoryOperation2(ULONG_PTR a1, ULONG_PTR a2) = 0;
};

struct IqorProperties : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE PropertiesOperation1(ULONG_PTR a1, ULONG_PTR a2) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPropValBooleanById(const GUID* property, uint16_t* out) = 0;
    virtual HRESULT STDMETHODCALLTYPE PropertiesOperation2(ULONG_PTR a1, ULONG_PTR a2) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPropValInteger32ById(const GUID* property, int32_t* out) = 0;
    virtual HRESULT STDMETHODCALLTYPE PropertiesOperation3(ULONG_PTR a1, ULONG_PTR a2) = 0;
    virtual HRESULT STDMETHODCALLTYPE PropertiesOperation4(ULONG_PTR a1, ULONG_PTR a2) = 0;
    virtual HRESULT STDMETHODCALLTYPE PropertiesOperation5(ULONG_PTR a1, ULONG_PTR a2) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPropValStringById(const GUID* property, OLECHAR** out) = 0;
    virtual HRESULT STDMETHODCALLTYPE PropertiesOperation6(ULONG_PTR a1, ULONG_PTR a2) = 0;
    virtual HRESULT STDMETHODCALLTYPE PropertiesOperation7(ULONG_PTR a1, ULONG_PTR a2) = 0;
    virtual HRESULT STDMETHODCALLTYPE PropertiesOperation8(ULONG_PTR a1, ULONG_PTR a2, ULONG_PTR a3) = 0;
    virtual HRESULT STDMETHODCALLTYPE PropertiesOperation9(ULONG_PTR a1, ULONG_PTR a2, ULONG_PTR a3) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPropValIdById(const GUID* property, GUID* out) = 0;
    virtual HRESULT STDMETHODCALLTYPE PropertiesOperation10(ULONG_PTR a1, ULONG_PTR a2) = 0;
    virtual HRESULT STDMETHODCALLTYPE PropertiesOperation11(ULONG_PTR a1, ULONG_PTR a2) = 0;
    virtual HRESULT STDMETHODCALLTYPE PropertiesOperation12(ULONG_PTR a1, ULONG_PTR a2) = 0;
};

// ---- the two exported entry points ---------------------------------------------------------------
extern "C" HRESULT STDMETHODCALLTYPE qorConnectSystemManager(uint32_t context, uint32_t ignored, IUnknown* allocatorSource,
                                                             int32_t encoding, const OLECHAR* locale, const GUID* iid, void** out);

// Chooses where the trace lines of every qor library in this process go, as the environment
// variable QOR_TRACE does (and in its place: the call sets QOR_TRACE in the process's
// environment, which each library reads at every line, and programs this process starts inherit):
//   "stdout"     standard output, the default (QOR_TRACE unset or empty)
//   "stderr"     standard error
//   "off"        nowhere
//   "file:PATH"  appended to the file PATH (created when missing), each line in one write
// The words are taken in any case. S_OK; E_INVALIDARG for a null text or one that names none of
// these, E_ACCESSDENIED for a file that cannot be opened for appending, E_OUTOFMEMORY when the
// environment cannot take the variable; on a failure the choice stays as it was. Like any change
// of the environment, it is made before other threads of the process trace.
extern "C" HRESULT STDMETHODCALLTYPE qorSetTraceOutput(const char* target);

// The export of every service module, looked up by this name.
using QOR_GETSERVICEOBJECT = HRESULT(STDMETHODCALLTYPE*)(uint32_t context, OLECHAR* profile, IMalloc* allocator, IUnknown* owner,
                                                         int32_t encoding, const OLECHAR* locale, const GUID* type,
                                                         const GUID* id, const GUID* iid, void** out);
#define QOR_GETSERVICEOBJECT_NAME "QOR_GetServiceObject"

// ---- qor strings ------------------------------------------------------------------------------------
// A qor string points at zero-terminated UTF-16 text preceded by its 32-bit byte length, in one
// block of 2n + 6 bytes: the layout of an OLE Automation string.

inline uint32_t QorTextLength(const OLECHAR* text) {
    uint32_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

namespace qor::detail {
inline OLECHAR* FillStringBlock(void* block, const OLECHAR* text, uint32_t n) {
    auto* bytes = static_cast<unsigned char*>(block);
    const uint32_t byteLength = 2 * n;
    std::memcpy(bytes, &byteLength, 4);
    std::memcpy(bytes + 4, text, byteLength);
    std::memset(bytes + 4 + byteLength, 0, 2);
    return reinterpret_cast<OLECHAR*>(bytes + 4);
}
inline void* StringBlock(OLECHAR* string) { return reinterpret_cast<unsigned char*>(string) - 4; }
}  // namespace qor::detail

// Makes a qor string of text with the allocator: S_OK, or E_OUTOFMEMORY with a null string.
inline HRESULT QOR_CREATE_STRING(IMalloc* allocator, const OLECHAR* text, OLECHAR** out) {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    if (allocator == nullptr || text == nullptr) return E_INVALIDARG;
    const uint32_t n = QorTextLength(text);
    void* block = allocator->Alloc(static_cast<SIZE_T>(2) * n + 6);
    if (block == nullptr) return E_OUTOFMEMORY;
    *out = qor::detail::FillStringBlock(block, text, n);
    return S_OK;
}

// Frees a qor string made with the same allocator; a null string or allocator does nothing.
inline void QOR_FREE_STRING(IMalloc* allocator, OLECHAR* string) {
    if (allocator == nullptr || string == nullptr) return;
    allocator->Free(qor::detail::StringBlock(string));
}

inline uint32_t QOR_GET_STRING_CHAR_COUNT(const OLECHAR* string) {
    if (string == nullptr) return 0;
    uint32_t byteLength;
    std::memcpy(&byteLength, reinterpret_cast<const unsigned char*>(string) - 4, 4);
    return byteLength >> 1;
}

// The same layout on the module's own C-runtime heap, for strings that never leave the module.
inline HRESULT QOR_CREATE_HEAP_STRING(const OLECHAR* text, OLECHAR** out) {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    if (text == nullptr) return E_INVALIDARG;
    const uint32_t n = QorTextLength(text);
    void* block = std::malloc(static_cast<size_t>(2) * n + 6);
    if (block == nullptr) return E_OUTOFMEMORY;
    *out = qor::detail::FillStringBlock(block, text, n);
    return S_OK;
}

inline void QOR_FREE_HEAP_STRING(OLECHAR* string) {
    if (string == nullptr) return;
    std::free(qor::detail::StringBlock(string));
}
