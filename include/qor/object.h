// The object kit: what an author of a qor interface object or of a client needs beside qor.h.
// Header-only; it builds as C++17 and later and includes nothing but qor/qor.h (which brings in
// the platform's declarations) and the standard library.
//
//   InterfaceIdOf<I>         the identifier of an interface, known by its type
//   ComPtr<T>                holds one reference on an interface (or any object counted by
//                            AddRef and Release): copy, move, attach/detach, out-pointer access
//                            for calls that hand out a reference, As<I>()
//   RefCount                 an object's atomic reference count; a hook sees each step's
//                            before and after values
//   InterfaceEntry, Offer,   a QueryInterface driven by a table of identifiers, tested in order
//   FindInterface
//   HeapObject<D, Is...>     the whole IUnknown of an object on the heap: its table, its count,
//                            deleted at its last Release
//   QorString, HeapQorString owners of qor strings: made with an allocator (what crosses an
//                            interface) or on the module's own heap (what never leaves it)
//   RegistryKey, Library     owners of platform handles: an open registry key, a loaded library
//
// Nothing here throws; failures are result codes or the platform's error numbers.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>

#include "qor/qor.h"

namespace qor {

// ---- interface identifiers by type ------------------------------------------------------------
// The identifier QueryInterface is asked for when a holder queries an interface by its type
// alone (ComPtr::As<I>()). An interface of a module's own gets one with QOR_INTERFACE_ID at
// global scope; an interface without one is queried with its identifier given.
template <typename I>
struct InterfaceIdOf;

}  // namespace qor

#define QOR_INTERFACE_ID(Iface, iid)              \
    template <>                                   \
    struct qor::InterfaceIdOf<Iface> {            \
        static const IID& Get() { return (iid); } \
    }

QOR_INTERFACE_ID(IUnknown, IID_IUnknown);
QOR_INTERFACE_ID(IMalloc, IID_IMalloc);
QOR_INTERFACE_ID(IqorSystemManager, IID_IqorSystemManager);
QOR_INTERFACE_ID(IqorSystem, IID_IqorSystem);
QOR_INTERFACE_ID(IqorOIID, IID_IqorOIID);
QOR_INTERFACE_ID(IqorServiceRegistry, IID_IqorServiceRegistry);
QOR_INTERFACE_ID(IEnumOfObject, IID_IEnumOfObject);
QOR_INTERFACE_ID(IqorProperties, IID_IqorProperties);
QOR_INTERFACE_ID(IqorScopeFactory, IID_IqorScopeFactory);

namespace qor {

// ---- the interface holder -----------------------------------------------------------------------
// Holds one reference on an interface and gives it back (Release) when it goes or is replaced.
// A copy adds a reference of its own; a move hands the one reference over. The reference is
// dropped from the holder before Release is called, so an object that goes away in that Release
// and touches the holder finds it empty.
template <typename T>
class ComPtr {
public:
    ComPtr() noexcept = default;
    ComPtr(std::nullptr_t) noexcept {}
    // Shares p: the holder adds its own reference (the caller keeps the one it has).
    explicit ComPtr(T* p) noexcept : p_(p) { AddRefHeld(); }
    ComPtr(const ComPtr& other) noexcept : p_(other.p_) { AddRefHeld(); }
    ComPtr(ComPtr&& other) noexcept : p_(other.Detach()) {}
    // From a holder of a derived interface (ComPtr<IqorSystem> to ComPtr<IUnknown>).
    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    ComPtr(const ComPtr<U>& other) noexcept : p_(other.Get()) {
        AddRefHeld();
    }
    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    ComPtr(ComPtr<U>&& other) noexcept : p_(other.Detach()) {}
    ~ComPtr() { Reset(); }

    ComPtr& operator=(const ComPtr& other) noexcept {
        ComPtr(other).Swap(*this);
        return *this;
    }
    ComPtr& operator=(ComPtr&& other) noexcept {
        ComPtr(std::move(other)).Swap(*this);
        return *this;
    }
    ComPtr& operator=(std::nullptr_t) noexcept {
        Reset();
        return *this;
    }

    // Takes over a reference the caller holds: no AddRef.
    static ComPtr Adopt(T* adopted) noexcept {
        ComPtr held;
        held.p_ = adopted;
        return held;
    }

    T* Get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    T& operator*() const noexcept { return *p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

    // Releases what is held, then takes over adopted's reference (no AddRef).
    void Attach(T* adopted) noexcept {
        T* old = std::exchange(p_, adopted);
        if (old != nullptr) old->Release();
    }
    // Hands the reference to the caller, who releases it; the holder is empty after.
    T* Detach() noexcept { return std::exchange(p_, nullptr); }
    // Releases what is held; the holder is empty after.
    void Reset() noexcept { Attach(nullptr); }
    void Swap(ComPtr& other) noexcept { std::swap(p_, other.p_); }

    // Out-pointer access for a call that hands out a reference (QueryInterface, GetNext, a
    // connect): releases what is held and offers the empty slot.
    T** Put() noexcept {
        Reset();
        return &p_;
    }
    void** PutVoid() noexcept { return reinterpret_cast<void**>(Put()); }

    // Hands a reference of its own to an out pointer (the holder keeps its one): S_OK, or
    // E_INVALIDARG for a null out pointer.
    HRESULT CopyTo(T** out) const noexcept {
        if (out == nullptr) return E_INVALIDARG;
        *out = p_;
        AddRefHeld();
        return S_OK;
    }

    // Queries the held object for interface iid into out: QueryInterface's result. A refusal
    // leaves out empty, and whatever the object wrote into the out pointer on its way to a
    // failure is not taken for a reference. E_POINTER when nothing is held.
    template <typename I>
    HRESULT As(REFIID iid, ComPtr<I>& out) const noexcept {
        out.Reset();
        if (p_ == nullptr) return E_POINTER;
        void* found = nullptr;
        const HRESULT hr = p_->QueryInterface(iid, &found);
        if (SUCCEEDED(hr)) out.Attach(static_cast<I*>(found));
        return hr;
    }
    template <typename I>
    HRESULT As(ComPtr<I>& out) const noexcept {
        return As(InterfaceIdOf<I>::Get(), out);
    }
    // The same, giving the holder: empty when the object refuses.
    template <typename I>
    ComPtr<I> As(REFIID iid) const noexcept {
        ComPtr<I> out;
        As(iid, out);
        return out;
    }
    template <typename I>
    ComPtr<I> As() const noexcept {
        return As<I>(InterfaceIdOf<I>::Get());
    }

private:
    void AddRefHeld() const noexcept {
        if (p_ != nullptr) p_->AddRef();
    }

    T* p_ = nullptr;
};

// ---- the reference count --------------------------------------------------------------------------
// An object's count, changed in one atomic step each time. The hook receives the values before
// and after that very step, so two threads never see the same "before" and a trace line of the
// change ("(1 to 2)") is the step's own. The count starts at 0: the first reference comes from
// the QueryInterface that hands the object out.
class RefCount {
public:
    // Adds one and returns the new count.
    template <typename Hook>
    int32_t Add(Hook&& hook) noexcept {
        const int32_t before = count_.fetch_add(1, std::memory_order_relaxed);
        hook(before, before + 1);
        return before + 1;
    }
    int32_t Add() noexcept {
        return Add([](int32_t, int32_t) {});
    }

    // Takes one away and returns the new count; at 0 or less the caller destroys the object.
    // The step orders every earlier use of the object, on any thread, before that destruction.
    template <typename Hook>
    int32_t Remove(Hook&& hook) noexcept {
        const int32_t before = count_.fetch_sub(1, std::memory_order_acq_rel);
        hook(before, before - 1);
        return before - 1;
    }
    int32_t Remove() noexcept {
        return Remove([](int32_t, int32_t) {});
    }

    int32_t Value() const noexcept { return count_.load(std::memory_order_acquire); }

private:
    std::atomic<int32_t> count_{0};
};

// ---- the table-driven QueryInterface ----------------------------------------------------------------
// An object lists the identifiers it answers in the order they are tested, each with what it
// gives. The first row whose identifier matches decides, except that a resolver may answer null
// (the interface is not on offer at this moment) and testing goes on with the next row. A row
// without resolver refuses its identifier outright.
template <typename T>
struct InterfaceEntry {
    const IID* iid;
    // The interface with a reference added, or null.
    IUnknown* (*resolve)(T& self);
};

// The resolver of an interface I that the object T implements itself: I within the object, its
// count raised through I.
template <typename T, typename I>
IUnknown* Offer(T& self) {
    I* iface = static_cast<I*>(&self);
    iface->AddRef();
    return iface;
}

// Answers riid from the table into *out: S_OK with the interface, E_NOINTERFACE for an
// identifier that no row gives, E_INVALIDARG for a null out pointer. *out is null on every
// failure. An object that answers a null out pointer otherwise (or traces first) checks it before.
template <typename T, size_t N>
HRESULT FindInterface(T& self, const InterfaceEntry<T> (&table)[N], REFIID riid, void** out) {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    for (const InterfaceEntry<T>& row : table) {
        if (!IsEqualGUID(riid, *row.iid)) continue;
        if (row.resolve == nullptr) return E_NOINTERFACE;
        if (IUnknown* found = row.resolve(self)) {
            *out = found;
            return S_OK;
        }
    }
    return E_NOINTERFACE;
}

// ---- an object on the heap ----------------------------------------------------------------------
// IUnknown for an object that lives on the heap and implements the interfaces Is... itself:
// QueryInterface answers from its table Derived::kInterfaces (a static constexpr array of
// InterfaceEntry<Derived>), AddRef and Release step one RefCount, and the last Release deletes
// the object as a Derived. The count starts at 0, so the QueryInterface that hands a new object
// out gives it its first reference. Only the last Release should destroy the object: Derived
// keeps its destructor private and names this class its friend.
//
//   class Space final : public qor::HeapObject<Space, IqorProperties> {
//       friend HeapObject;
//       static constexpr qor::InterfaceEntry<Space> kInterfaces[] = {
//           {&IID_IUnknown, qor::Offer<Space, IqorProperties>},
//           {&IID_IqorProperties, qor::Offer<Space, IqorProperties>},
//       };
//       ~Space() = default;
//       ...the interfaces' own methods...
//   };
//
// An object whose count must be traced, or that answers a null out pointer otherwise, writes its
// own IUnknown from RefCount and FindInterface instead.
template <typename Derived, typename... Is>
class HeapObject : public Is... {
    static_assert(sizeof...(Is) > 0, "an object implements at least one interface");

public:
    HeapObject(const HeapObject&) = delete;
    HeapObject& operator=(const HeapObject&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        return FindInterface(static_cast<Derived&>(*this), Derived::kInterfaces, riid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(refs_.Add()); }
    ULONG STDMETHODCALLTYPE Release() override {
        const int32_t left = refs_.Remove();
        if (left > 0) return static_cast<ULONG>(left);
        delete static_cast<Derived*>(this);
        return 0;
    }

    // The count as it stands, for tests and traces; another thread may change it at once.
    int32_t References() const noexcept { return refs_.Value(); }

protected:
    HeapObject() = default;
    ~HeapObject() = default;

private:
    RefCount refs_;
};

// ---- owners of qor strings ---------------------------------------------------------------------
// A qor string made with an allocator, freed with that same allocator when the owner goes or
// takes another. The allocator is borrowed: it outlives the owner. Detach hands the string to
// a caller (an out pointer of an interface method), who frees it with the same allocator.
class QorString {
public:
    explicit QorString(IMalloc* allocator) noexcept : allocator_(allocator) {}
    ~QorString() { Reset(); }
    QorString(QorString&& other) noexcept : allocator_(other.allocator_), text_(other.Detach()) {}
    QorString& operator=(QorString&& other) noexcept {
        if (this != &other) {
            Reset();
            allocator_ = other.allocator_;
            text_ = other.Detach();
        }
        return *this;
    }
    QorString(const QorString&) = delete;
    QorString& operator=(const QorString&) = delete;

    // Makes the owner's string a copy of text: S_OK; E_OUTOFMEMORY or E_INVALIDARG (no allocator,
    // no text) with the owner empty.
    HRESULT Assign(const OLECHAR* text) noexcept { return QOR_CREATE_STRING(allocator_, text, Put()); }

    OLECHAR* Get() const noexcept { return text_; }
    explicit operator bool() const noexcept { return text_ != nullptr; }
    uint32_t CharCount() const noexcept { return QOR_GET_STRING_CHAR_COUNT(text_); }
    IMalloc* Allocator() const noexcept { return allocator_; }

    // Frees what is held and offers the slot to a call that hands out a string made with this
    // owner's allocator.
    OLECHAR** Put() noexcept {
        Reset();
        return &text_;
    }
    void Reset() noexcept { QOR_FREE_STRING(allocator_, std::exchange(text_, nullptr)); }
    OLECHAR* Detach() noexcept { return std::exchange(text_, nullptr); }

private:
    IMalloc* allocator_;
    OLECHAR* text_ = nullptr;
};

// A qor string on the module's own C-runtime heap, for text that never leaves the module.
class HeapQorString {
public:
    HeapQorString() noexcept = default;
    ~HeapQorString() { Reset(); }
    HeapQorString(HeapQorString&& other) noexcept : text_(other.Detach()) {}
    HeapQorString& operator=(HeapQorString&& other) noexcept {
        if (this != &other) {
            Reset();
            text_ = other.Detach();
        }
        return *this;
    }
    HeapQorString(const HeapQorString&) = delete;
    HeapQorString& operator=(const HeapQorString&) = delete;

    // Makes the owner's string a copy of text: S_OK; E_OUTOFMEMORY or E_INVALIDARG (no text)
    // with the owner empty.
    HRESULT Assign(const OLECHAR* text) noexcept { return QOR_CREATE_HEAP_STRING(text, Put()); }

    OLECHAR* Get() const noexcept { return text_; }
    explicit operator bool() const noexcept { return text_ != nullptr; }
    uint32_t CharCount() const noexcept { return QOR_GET_STRING_CHAR_COUNT(text_); }

    OLECHAR** Put() noexcept {
        Reset();
        return &text_;
    }
    void Reset() noexcept { QOR_FREE_HEAP_STRING(std::exchange(text_, nullptr)); }
    OLECHAR* Detach() noexcept { return std::exchange(text_, nullptr); }

private:
    OLECHAR* text_ = nullptr;
};

// ---- owners of platform handles ---------------------------------------------------------------------
// One handle, closed with the platform's own call when the owner goes or takes another. Moved,
// never copied. Traits give the handle type, its empty value and how it is closed.
template <typename Traits>
class UniqueHandle {
public:
    using Handle = typename Traits::Handle;

    UniqueHandle() noexcept = default;
    // Takes over a handle the caller opened.
    explicit UniqueHandle(Handle adopted) noexcept : handle_(adopted) {}
    ~UniqueHandle() { Reset(); }
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.Detach()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) Reset(other.Detach());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    Handle Get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ != Traits::Empty(); }

    // Closes what is held and offers the slot to a call that opens a handle.
    Handle* Put() noexcept {
        Reset();
        return &handle_;
    }
    // Closes what is held, then takes over adopted.
    void Reset(Handle adopted = Traits::Empty()) noexcept {
        const Handle old = std::exchange(handle_, adopted);
        if (old != Traits::Empty()) Traits::Close(old);
    }
    // Hands the handle to the caller, who closes it.
    Handle Detach() noexcept { return std::exchange(handle_, Traits::Empty()); }

private:
    Handle handle_ = Traits::Empty();
};

struct RegistryKeyTraits {
    using Handle = HKEY;
    static HKEY Empty() noexcept { return nullptr; }
    static void Close(HKEY key) noexcept { RegCloseKey(key); }
};

// An open registry key. Open and Create return the platform's error number (ERROR_SUCCESS);
// on failure the owner is empty.
class RegistryKey : public UniqueHandle<RegistryKeyTraits> {
public:
    using UniqueHandle::UniqueHandle;

    // RegOpenKeyExA of path below parent.
    LONG Open(HKEY parent, const char* path, REGSAM access) noexcept {
        return RegOpenKeyExA(parent, path, 0, access, Put());
    }
    // RegCreateKeyExA of path below parent, non-volatile, with keyClass as the class of the keys
    // it creates (none when null). disposition, when given, says whether the key was new.
    LONG Create(HKEY parent, const char* path, REGSAM access, DWORD* disposition = nullptr,
                const char* keyClass = nullptr) noexcept {
        // The platform takes the class as writable text.
        char* writableClass = nullptr;
        if (keyClass != nullptr) {
            const size_t size = std::strlen(keyClass) + 1;
            writableClass = static_cast<char*>(std::malloc(size));
            if (writableClass == nullptr) {
                Reset();
                return ERROR_NOT_ENOUGH_MEMORY;
            }
            std::memcpy(writableClass, keyClass, size);
        }
        DWORD created = 0;
        const LONG error =
            RegCreateKeyExA(parent, path, 0, writableClass, REG_OPTION_NON_VOLATILE, access, nullptr, Put(), &created);
        std::free(writableClass);
        if (error == ERROR_SUCCESS && disposition != nullptr) *disposition = created;
        return error;
    }
};

struct LibraryTraits {
    using Handle = HMODULE;
    static HMODULE Empty() noexcept { return nullptr; }
    static void Close(HMODULE library) noexcept { FreeLibrary(library); }
};

// A loaded library, unloaded when the owner goes: Detach it to keep it loaded for good.
class Library : public UniqueHandle<LibraryTraits> {
public:
    using UniqueHandle::UniqueHandle;

    // Loads the library by file name or path (UTF-16, or narrow text): false when it does not load.
    bool Load(const OLECHAR* name) noexcept {
        Reset(LoadLibraryW(name));
        return static_cast<bool>(*this);
    }
    bool Load(const char* name) noexcept {
        Reset(LoadLibraryA(name));
        return static_cast<bool>(*this);
    }

    // The export name as a function pointer of type F (such as QOR_GETSERVICEOBJECT): null when
    // the library lacks it or none is loaded.
    template <typename F>
    F Symbol(const char* name) const noexcept {
        static_assert(std::is_pointer_v<F> && std::is_function_v<std::remove_pointer_t<F>>, "F is a function pointer");
        F symbol = nullptr;
        if (!*this) return symbol;
        const FARPROC found = GetProcAddress(Get(), name);
        static_assert(sizeof symbol == sizeof found, "function pointers of one width");
        std::memcpy(&symbol, &found, sizeof symbol);
        return symbol;
    }
};

}  // namespace qor
