// The interface pointers the test holds. Each starts null, is set by the call that obtains it and
// is null again once released, so that an abort at any step never releases one twice.
#pragma once

#include <utility>

#include "qor/qor.h"

namespace qorprobe {

// One held interface pointer: released at most once, null afterwards.
template <typename T>
class Slot {
public:
    Slot() = default;
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // The address a call that hands out a reference writes to.
    T** Put() { return &p_; }
    void** PutVoid() { return reinterpret_cast<void**>(&p_); }
    void Take(T* p) { p_ = p; }

    void Release() {
        if (T* p = std::exchange(p_, nullptr)) p->Release();
    }

private:
    T* p_ = nullptr;
};

// The batch size of the last enumeration.
inline constexpr int kBatch = 10;

struct Held {
    Slot<IMalloc> allocator;
    Slot<IqorSystemManager> manager;
    // First the System Manager's IqorOIID, later the System's.
    Slot<IqorOIID> oiid;
    // The systems' enumerator, then the two document-space enumerators in turn.
    Slot<IEnumOfObject> enumerator;
    Slot<IUnknown> firstSystem;
    Slot<IqorSystem> system;
    Slot<IqorSystem> secondSystem;
    Slot<IqorProperties> properties;
    Slot<IUnknown> firstDocSpace;

    Held() = default;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() { ReleaseAll(); }

    // What the abort and the successful end release, in this order: allocator, first document
    // space, System Manager, System, second IqorSystem pointer, enumerator, OIID pointer; then
    // the pointers that order leaves out but an abort may still hold (the first system's IUnknown
    // when its query for IqorSystem fails, IqorProperties when a property read fails).
    void ReleaseAll();
};

// Releases the objects a GetNext delivered: the first fetched elements of its array, as many as
// the array holds. Null elements are passed over.
void ReleaseDelivered(IUnknown* const (&array)[kBatch], int first, int fetched);

}  // namespace qorprobe
