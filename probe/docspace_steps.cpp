// The System's document spaces: the first one, held to the end, then every one in batches of ten.
#include <cstdio>

#include "output.h"
#include "steps.h"

namespace qorprobe {

namespace {

bool TakeFirstDocSpace(Interfaces& held) {
    IqorSystem* system = held.system.Get();
    IMalloc* allocator = held.allocator.Get();
    HRESULT hr = system->EnumerateDocSpaces(&IID_IEnumOfObject, held.enumerator.PutVoid());
    if (hr != S_OK) {
        std::printf("ERROR: Failed System->EnumerateDocSpaces\n\treason: %s\n", Describe(system, allocator, hr).c_str());
        return false;
    }
    int32_t fetched = 0;  // not looked at: only S_OK delivers the one document space asked for
    hr = held.enumerator->GetNext(1, held.firstDocSpace.Put(), &fetched);
    if (hr != S_OK) {
        std::printf("ERROR: Failed (docspaces) GetNextObject\n\treason: %s\n", Describe(system, allocator, hr).c_str());
        return false;
    }
    held.enumerator.Reset();
    return true;
}

// Examines one full batch: every delivered element must be an object, every other one null.
bool ExamineBatch(IUnknown* const (&batch)[kBatch], int32_t fetched) {
    const int count = fetched < kBatch ? fetched : kBatch;
    for (int i = 0; i < count; ++i) {
        if (batch[i] == nullptr) {
            std::printf("ERROR: System->EnumerateDocSpaces failed to initialize returned interface\n");
            ReleaseDelivered(batch, i + 1, count);
            return false;
        }
        batch[i]->Release();
    }
    for (int i = count < 0 ? 0 : count; i < kBatch; ++i) {
        if (batch[i] != nullptr) {
            std::printf("ERROR: System->EnumerateDocSpaces failed to NULL out unassigned array elements\n");
            return false;
        }
    }
    return true;
}

}  // namespace

bool CheckDocSpaces(Interfaces& held) {
    if (!TakeFirstDocSpace(held)) return false;
    IqorSystem* system = held.system.Get();
    IMalloc* allocator = held.allocator.Get();

    std::printf("TESTING: System->EnumerateDocSpaces\n");
    // Asked for as IUnknown, used as IEnumOfObject: the enumerator's IUnknown is its IEnumOfObject.
    HRESULT hr = system->EnumerateDocSpaces(&IID_IUnknown, held.enumerator.PutVoid());
    if (hr != S_OK) {
        std::printf("ERROR: Failed System->EnumerateDocSpaces<%s>\n", Describe(system, allocator, hr).c_str());
        return false;
    }

    std::printf("TESTING: IEnumOfObject->GetNext\n");
    // Never cleared by the test, before the first call or between calls: the checks rely on
    // GetNext writing all ten elements, and a released element is not set to null either.
    IUnknown* batch[kBatch];
    for (;;) {
        int32_t fetched = 0;
        hr = held.enumerator->GetNext(kBatch, batch, &fetched);
        if (hr == S_OK) {
            std::printf("Retrieved %d IUnknown(s) of DocSpace via IEnumOfObject->GetNext\n", static_cast<int>(fetched));
            if (!ExamineBatch(batch, fetched)) return false;
            continue;
        }
        if (hr == QORRC_AT_ENUM_END) {
            std::printf("SUBTEST: System->GetResultCodeDescription for QORRC_AT_ENUM_END return code\n");
            qor::QorString description(allocator);
            system->GetResultCodeDescription(QORRC_AT_ENUM_END, description.Put());
            std::printf("Result of System->GetResultCodeDescription = <%s>\n", Narrow(description.Get()).c_str());
            description.Reset();
            // The end comes together with the objects found before it; they are not examined,
            // but they are ours, and each holds a reference on the System.
            ReleaseDelivered(batch, 0, fetched);
            held.enumerator.Reset();
            return true;
        }
        std::printf("ERROR: Failed IEnumOfObject->GetNext<%s>\n", Describe(system, allocator, hr).c_str());
        ReleaseDelivered(batch, 0, fetched);
        return false;
    }
}

}  // namespace qorprobe
