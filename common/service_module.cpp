#include "service_module.h"

#include "guid_text.h"
#include "platform_version.h"

namespace qor {

namespace {

// The narrow name's buffer: at most 259 bytes and the terminator.
constexpr size_t kNarrowNameSize = 260;

}  // namespace

HMODULE LoadServiceLibrary(const OLECHAR* name) {
    if (name == nullptr || *name == 0) return nullptr;
    if (!qor::LoaderVersion().NarrowOnly()) return LoadLibraryW(name);

    char narrow[kNarrowNameSize];
    const size_t n = QorWideToNarrow(narrow, name, kNarrowNameSize);
    // A name that does not convert, or does not fit, would name some other file if cut short.
    if (n == static_cast<size_t>(-1) || n >= kNarrowNameSize) return nullptr;
    narrow[kNarrowNameSize - 1] = '\0';
    return LoadLibraryA(narrow);
}

CqorServiceModule::CqorServiceModule(const GUID& entryKey, CqorServiceRegistry& registry) : entryKey_(entryKey) {
    status_ = registry.ReadEntry(entryKey_, entryValues_);
    if (status_ != S_OK) return;
    if (entryValues_.FindValue(kValueServiceObjectID) == nullptr) {
        status_ = QORRC_ITEM_NOT_FOUND;
        return;
    }
    library_.Reset(LoadServiceLibrary(entryValues_.FindValue(kValueModuleLocation)));
    if (!library_) {
        status_ = QORRC_ITEM_NOT_FOUND;
        return;
    }
    entryPoint_ = library_.Symbol<QOR_GETSERVICEOBJECT>(QOR_GETSERVICEOBJECT_NAME);
    if (entryPoint_ == nullptr) {
        status_ = QORRC_ITEM_NOT_FOUND;
        return;  // the owner unloads it
    }
    library_.Detach();  // bound: loaded for the life of the process
}

CqorServiceModule::~CqorServiceModule() = default;

ULONG CqorServiceModule::AddRef() { return static_cast<ULONG>(refs_.Add()); }

ULONG CqorServiceModule::Release() {
    const int32_t left = refs_.Remove();
    if (left > 0) return static_cast<ULONG>(left);
    delete this;
    return 0;
}

bool CqorServiceModule::NamesService(const GUID& id, const GUID& type, int32_t encoding) const {
    return entryValues_.ValueNamesId(kValueServiceObjectID, id) && entryValues_.ValueNamesId(kValueServiceObjectTypeID, type) &&
           entryValues_.ValueNamesEncoding(encoding);
}

}  // namespace qor
