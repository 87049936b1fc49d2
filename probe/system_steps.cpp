// From the connection of the System Manager to the properties of the first installed system.
#include <cstdio>

#include "oiid_rows.h"
#include "output.h"
#include "steps.h"

namespace qorprobe {

bool ConnectSystemManager(Interfaces& held) {
    std::printf("TESTING: qorConnectSystemManager\n");
    // No allocator source and no locale: the System Manager takes the task allocator, the same
    // one this test frees the system's strings with, and its default locale.
    HRESULT hr = qorConnectSystemManager(0, 0, nullptr, QOR_ENCODING_DEFAULT, nullptr, &IID_IqorSystemManager,
                                         held.manager.PutVoid());
    if (hr != S_OK) {
        // The line break inside the brackets is this line's own, kept as readers of the output know it.
        std::printf("ERROR: Failed qorConnectSystemManager rc = <0x%x\n>\n", Hex(hr));
        return false;
    }
    hr = held.manager->QueryInterface(IID_IqorOIID, held.oiid.PutVoid());
    if (hr != S_OK) {
        std::printf("ERROR: Failed SystemManager->QueryInterface(IID_IqorOIID) rc = <0x%x>\n", Hex(hr));
        return false;
    }
    if (!RunOIIDRows(held, OIIDSide::SystemManager)) return false;
    held.oiid.Reset();
    return true;
}

bool TakeFirstSystem(Interfaces& held) {
    HRESULT hr = held.manager->EnumerateSystems(&IID_IEnumOfObject, held.enumerator.PutVoid());
    if (hr != S_OK) {
        std::printf("ERROR: Failed SystemManager->EnumerateSystems rc = 0x%lx>\n", LongHex(hr));
        return false;
    }
    int32_t fetched = 0;  // not looked at: only S_OK delivers the one system asked for
    hr = held.enumerator->GetNext(1, held.firstSystem.Put(), &fetched);
    if (hr != S_OK) {
        std::printf("ERROR: Failed pSysList->GetNextObject rc = 0x%lx>\n", LongHex(hr));
        return false;
    }
    held.enumerator.Reset();

    hr = held.firstSystem->QueryInterface(IID_IqorSystem, held.system.PutVoid());
    if (hr != S_OK) {
        std::printf("ERROR: Failed punk->QueryInterface(IID_IqorSystem..) rc = 0x%lx>\n", LongHex(hr));
        return false;
    }
    held.firstSystem.Reset();
    // The System keeps its own reference on the System Manager that connected it.
    held.manager.Reset();
    return true;
}

bool CheckSystemInterfaces(Interfaces& held) {
    IqorSystem* system = held.system.Get();
    IMalloc* allocator = held.allocator.Get();

    std::printf("TESTING: System->QueryInterface(IID_IqorSystem)\n");
    HRESULT hr = system->QueryInterface(IID_IqorSystem, held.secondSystem.PutVoid());
    if (hr != S_OK) {
        std::printf("ERROR: Failed System->QueryInterface(IID_IqorSystem) rc = <%s>\n", Describe(system, allocator, hr).c_str());
        return false;
    }
    held.secondSystem.Reset();

    // A system without a scope factory still passes: the refusal is reported and passed over.
    qor::ComPtr<IqorScopeFactory> scopeFactory;
    hr = system->QueryInterface(IID_IqorScopeFactory, scopeFactory.PutVoid());
    if (hr != S_OK) {
        std::printf("ERROR: Failed pISystem->QueryInterface(IID_IqorScopeFactory...)<%s>\n",
                    Describe(system, allocator, hr).c_str());
    } else {
        scopeFactory.Reset();
    }

    hr = system->QueryInterface(IID_IqorOIID, held.oiid.PutVoid());
    if (hr != S_OK) {
        std::printf("ERROR: Failed System->QueryInterface(IID_IqorOIID) rc = <0x%x>\n", Hex(hr));
        return false;
    }
    if (!RunOIIDRows(held, OIIDSide::System)) return false;
    held.oiid.Reset();
    return true;
}

bool CheckProperties(Interfaces& held) {
    IqorSystem* system = held.system.Get();
    IMalloc* allocator = held.allocator.Get();

    std::printf("TESTING: System->GetPropValStringById\n");
    HRESULT hr = system->QueryInterface(IID_IqorProperties, held.properties.PutVoid());
    if (hr != S_OK) {
        std::printf("ERROR: Failed System->QueryInterface(IID_IqorProperties) rc = <%s>\n", Describe(system, allocator, hr).c_str());
        return false;
    }

    qor::QorString text(allocator);
    hr = held.properties->GetPropValStringById(&qorProp_SystemOIIDPrefix, text.Put());
    if (hr != S_OK) {
        std::printf("ERROR: Failed System->GetPropValStringById(qorProp_SystemOIIDPrefix) rc = <%s>\n",
                    Describe(system, allocator, hr).c_str());
        return false;
    }
    std::printf("***> Retrieved = <%s>\n", Narrow(text.Get()).c_str());
    std::printf("***> Actual =    <qor:///07a17521-a626-11d0-b11f-0020af27a837>\n");
    text.Reset();

    uint16_t updateFlag = 0;
    hr = held.properties->GetPropValBooleanById(&qorProp_UpdateFlag, &updateFlag);
    if (hr != S_OK) {
        std::printf("ERROR: Failed System->GetPropValBooleanById(qorProp_UpdateFlag) rc = <%s>\n",
                    Describe(system, allocator, hr).c_str());
        return false;
    }
    std::printf("System->GetPropValBooleanById(qorProp_UpdateFlag) = <%lu>\n", static_cast<unsigned long>(updateFlag));

    hr = held.properties->GetPropValStringById(&qorProp_DisplayName, text.Put());
    if (hr != S_OK) {
        // The same message as for the OIID prefix, as clients know it.
        std::printf("ERROR: Failed System->GetPropValStringById(qorProp_SystemOIIDPrefix) rc = <%s>\n",
                    Describe(system, allocator, hr).c_str());
        return false;
    }
    std::printf("System->GetPropValStringById(Display Name) = <%s>\n", Narrow(text.Get()).c_str());
    text.Reset();
    held.properties.Reset();
    return true;
}

}  // namespace qorprobe
