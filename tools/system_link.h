// The system's own interfaces, through which qorreg publishes, unpublishes and connects: the
// System Manager, its registry and the registries of the systems it connects.
#pragma once

#include <utility>

#include "qor/qor.h"

namespace qorreg {

// One counted reference, released when the holder goes.
template <typename T>
class Ref {
public:
    Ref() = default;
    ~Ref() { Reset(); }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}

    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    void** PutVoid() {
        Reset();
        return reinterpret_cast<void**>(&p_);
    }
    void Reset() {
        if (T* old = std::exchange(p_, nullptr)) old->Release();
    }

private:
    T* p_ = nullptr;
};

// A qor string handed out by the system, freed with the allocator it was made with.
class GivenString {
public:
    explicit GivenString(IMalloc* allocator) : allocator_(allocator) {}
    ~GivenString() { QOR_FREE_STRING(allocator_, text_); }
    GivenString(const GivenString&) = delete;
    GivenString& operator=(const GivenString&) = delete;
    OLECHAR** Put() { return &text_; }
    const OLECHAR* Get() const { return text_; }

private:
    IMalloc* allocator_;
    OLECHAR* text_ = nullptr;
};

// The System Manager with its registry and the allocator of the texts it hands out.
struct ManagerLink {
    Ref<IqorSystemManager> manager;
    Ref<IqorServiceRegistry> registry;
    Ref<IMalloc> allocator;

    HRESULT Connect();
    // The registry of a system, reached through the connected system itself.
    HRESULT SystemRegistry(const GUID& system, Ref<IqorServiceRegistry>& out) const;
};

}  // namespace qorreg
