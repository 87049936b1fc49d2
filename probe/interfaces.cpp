#include "interfaces.h"

namespace qorprobe {

void Interfaces::ReleaseAll() {
    allocator.Reset();
    firstDocSpace.Reset();
    manager.Reset();
    system.Reset();
    secondSystem.Reset();
    enumerator.Reset();
    oiid.Reset();
    firstSystem.Reset();
    properties.Reset();
}

void ReleaseDelivered(IUnknown* const (&array)[kBatch], int first, int fetched) {
    // A GetNext that reports more than the array holds delivered no more than that.
    const int end = fetched < kBatch ? fetched : kBatch;
    for (int i = first < 0 ? 0 : first; i < end; ++i) {
        if (array[i] != nullptr) array[i]->Release();
    }
}

}  // namespace qorprobe
