#include "held.h"

namespace qorprobe {

void Held::ReleaseAll() {
    allocator.Release();
    firstDocSpace.Release();
    manager.Release();
    system.Release();
    secondSystem.Release();
    enumerator.Release();
    oiid.Release();
    firstSystem.Release();
    properties.Release();
}

void ReleaseDelivered(IUnknown* const (&array)[kBatch], int first, int fetched) {
    // A GetNext that reports more than the array holds delivered no more than that.
    const int end = fetched < kBatch ? fetched : kBatch;
    for (int i = first < 0 ? 0 : first; i < end; ++i) {
        if (array[i] != nullptr) array[i]->Release();
    }
}

}  // namespace qorprobe
