/*
 * Walks the registry with one cursor and turns each entry of the wanted type into a connected
 * object. Create builds the enumerator, checks the status its constructor recorded and hands out
 * the first reference; GetNext, Skip and Reset then share the cursor under lock_. A cursor that
 * could not be made again after a Reset is retried by the next GetNext or Skip, through
 * HaveCursor.
 */
#include "service_enumerator.h"

#include <limits>
#include <new>

#include "guid_text.h"
#include "service_connect.h"
#include "trace.h"

namespace qor {

// Failures go into status_, and Create turns them into its result. An early return leaves cursor_
// null, so the destructor does not reach for a registry that was never taken. owner_ is a plain
// pointer without a reference of its own; the one held through registry_ keeps it valid.
CqorEnumOfSvc::CqorEnumOfSvc(IUnknown* owner, IMalloc* allocator, CqorServiceRegistry* registry, GUID serviceType,
                             const GUID* objectIid, uint32_t context, const OLECHAR* locale, ServiceModuleTable& modules)
    : serviceType_(serviceType), context_(context), owner_(owner), modules_(modules) {
    if (registry == nullptr || allocator == nullptr || objectIid == nullptr) {
        status_ = E_INVALIDARG;
        return;
    }
    registry_ = ComPtr<CqorServiceRegistry>(registry);
    allocator_ = ComPtr<IMalloc>(allocator);
    objectIid_ = *objectIid;

    if (registry_->OpenCursor(&cursor_) != S_OK || cursor_ == nullptr) {
        cursor_ = nullptr;
        status_ = E_OUTOFMEMORY;
        return;
    }
    locale_ = QorString(allocator_.Get());
    if (locale != nullptr) status_ = locale_.Assign(locale);
}

CqorEnumOfSvc::~CqorEnumOfSvc() {
    // The cursor is closed through the registry, so this comes before registry_ is let go.
    if (cursor_ != nullptr) registry_->CloseCursor(&cursor_);
    locale_.Reset();
    allocator_.Reset();
    // Last: this may be the owner's last reference, and the registry goes with the owner.
    registry_.Reset();
}

HRESULT CqorEnumOfSvc::Create(IUnknown* owner, IMalloc* allocator, CqorServiceRegistry* registry, const GUID& serviceType,
                              const GUID& objectIid, uint32_t context, const OLECHAR* locale, REFIID iid, void** out,
                              ServiceModuleTable& modules) {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    auto* enumerator =
        new (std::nothrow) CqorEnumOfSvc(owner, allocator, registry, serviceType, &objectIid, context, locale, modules);
    if (enumerator == nullptr) return E_OUTOFMEMORY;
    HRESULT hr = enumerator->GetConstructionStatus();
    if (hr == S_OK) hr = enumerator->QueryInterface(iid, out);
    if (hr != S_OK) {
        // The count starts at 0 and the first reference comes from QueryInterface. Without one
        // there is nothing to release, so the object is deleted directly.
        delete enumerator;
        *out = nullptr;
    }
    return hr;
}

HRESULT STDMETHODCALLTYPE CqorEnumOfSvc::QueryInterface(REFIID riid, void** out) {
    Trace("\tDebug: Call to CqorEnumOfSvc::IUnknown::QueryInterface\n");
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    static constexpr InterfaceEntry<CqorEnumOfSvc> kInterfaces[] = {
        {&IID_IUnknown, Offer<CqorEnumOfSvc, IEnumOfObject>},
        {&IID_IEnumOfObject, Offer<CqorEnumOfSvc, IEnumOfObject>},
    };
    return FindInterface(*this, kInterfaces, riid, out);
}

ULONG STDMETHODCALLTYPE CqorEnumOfSvc::AddRef() {
    return static_cast<ULONG>(refs_.Add([](int32_t, int32_t after) {
        TraceF("\tDebug: Call to CqorEnumOfSvc::IUnknown::AddRef to %d\n", static_cast<int>(after));
    }));
}

ULONG STDMETHODCALLTYPE CqorEnumOfSvc::Release() {
    const int32_t left = refs_.Remove([](int32_t, int32_t after) {
        // Clients see both lines as they stand, the stray ")" of the first included.
        if (after > 0) TraceF("\tDebug: Call to CqorEnumOfSvc::IUnknown::Release refCount to %d)\n", static_cast<int>(after));
        else Trace("\tDebug: Call to CqorEnumOfSvc::IUnknown::Release refCount to 0\n");
    });
    // Decided from the value of this thread's own step: with references left, another thread may
    // already have dropped the last one, so no member is read after Remove.
    if (left > 0) return static_cast<ULONG>(left);
    delete this;
    return 0;
}

// Called with lock_ held, since it may replace the shared cursor.
bool CqorEnumOfSvc::HaveCursor() {
    if (cursor_ != nullptr) return true;
    if (registry_->OpenCursor(&cursor_) == S_OK && cursor_ != nullptr) return true;
    cursor_ = nullptr;
    return false;
}

HRESULT STDMETHODCALLTYPE CqorEnumOfSvc::GetNext(int32_t count, IUnknown** array, int32_t* fetched) {
    if (count < 0 || (count > 0 && array == nullptr)) return E_INVALIDARG;
    for (int32_t i = 0; i < count; ++i) array[i] = nullptr;
    if (fetched != nullptr) *fetched = 0;
    if (count == 0) return S_OK;

    CriticalSectionLock hold(lock_);
    if (!HaveCursor()) return E_OUTOFMEMORY;
    int32_t filled = 0;
    while (filled < count) {
        ServiceEntryProperties entry;
        const HRESULT read = registry_->ReadNextEntry(cursor_, entry);
        // Objects connected so far stay in the array and belong to the caller. Asked for 5 with
        // only 3 to be had, the call fills slots 0 to 2, sets fetched to 3, leaves two nulls and
        // returns the result that ended the scan.
        if (read != S_OK) return read;
        GUID key;
        // Entries of another type, or with a subkey name that is no entry key, are passed over
        // before any module is bound.
        if (!entry.ValueNamesId(kValueServiceObjectTypeID, serviceType_) || !entry.KeyOfName(&key)) continue;

        // The object lands in a local first: a module that fails, or succeeds without an
        // object, must not leave anything in the caller's slot.
        void* object = nullptr;
        const HRESULT hr =
            ConnectServiceByEntry(&key, context_, allocator_.Get(), owner_, locale_.Get(), &objectIid_, registry_.Get(), &object, modules_);
        if (hr != S_OK || object == nullptr) {
            // A module that answers another success code with an object still gave us a
            // reference; the entry is passed over, so that reference goes back. After a failure
            // whatever it wrote is not an object.
            if (SUCCEEDED(hr) && object != nullptr) static_cast<IUnknown*>(object)->Release();
            continue;
        }
        array[filled++] = static_cast<IUnknown*>(object);
        if (fetched != nullptr) ++*fetched;
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CqorEnumOfSvc::Skip(int32_t count, int32_t* skipped) {
    if (count < 0) return E_INVALIDARG;
    CriticalSectionLock hold(lock_);
    if (!HaveCursor()) return E_OUTOFMEMORY;
    // The index stops at the top of its range instead of wrapping round to the first entries. At
    // index 4294967290 room is 5, so a count of 10 moves it to 4294967295. The cast of count is
    // exact because negative counts were refused above.
    const uint32_t room = std::numeric_limits<uint32_t>::max() - cursor_->index;
    cursor_->index += static_cast<uint32_t>(count) < room ? static_cast<uint32_t>(count) : room;
    if (skipped != nullptr) *skipped = count;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CqorEnumOfSvc::Reset() {
    CriticalSectionLock hold(lock_);
    if (cursor_ != nullptr) registry_->CloseCursor(&cursor_);
    // The closed cursor must not be used again; null is also what makes HaveCursor open a new one.
    cursor_ = nullptr;
    // Without memory for the new cursor the next GetNext or Skip tries again.
    registry_->OpenCursor(&cursor_);
    return S_OK;
}

}  // namespace qor
