// The interface pointers the test holds. Each starts empty, is set by the call that obtains it and
// is empty again once released, so that an abort at any step never releases one twice.
#pragma once

#include "qor/object.h"

namespace qorprobe {

// The batch size of the last enumeration.
inline constexpr int kBatch = 10;

struct Interfaces {
    qor::ComPtr<IMalloc> allocator;
    qor::ComPtr<IqorSystemManager> manager;
    // First the System Manager's IqorOIID, later the System's.
    qor::ComPtr<IqorOIID> oiid;
    // The systems' enumerator, then the two document-space enumerators in turn.
    qor::ComPtr<IEnumOfObject> enumerator;
    qor::ComPtr<IUnknown> firstSystem;
    qor::ComPtr<IqorSystem> system;
    qor::ComPtr<IqorSystem> secondSystem;
    qor::ComPtr<IqorProperties> properties;
    qor::ComPtr<IUnknown> firstDocSpace;

    Interfaces() = default;
    Interfaces(const Interfaces&) = delete;
    Interfaces& operator=(const Interfaces&) = delete;
    ~Interfaces() { ReleaseAll(); }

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
