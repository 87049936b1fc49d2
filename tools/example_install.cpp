#include "example_install.h"

#include <cstdio>
#include <string>

#include "guid_text.h"
#include "owners.h"
#include "qor/qor.h"

namespace qorreg {

namespace {

using qor::ComPtr;
using qor::QorString;

struct ExampleEntry {
    const char* kind;
    GUID id;
    const GUID* type;
    const char* module;  // a bare file name: found beside the programs, where every build puts it
};

constexpr ExampleEntry kSystem = {
    "system", {0x07A17521, 0xA626, 0x11D0, {0xB1, 0x1F, 0x00, 0x20, 0xAF, 0x27, 0xA8, 0x37}}, &QOR_SERVICE_TYPE_SYSTEM,
    QOR_EXAMPLE_SYSTEM_FILE};

// The first document space is the one the OIIDs of the probe's examples name.
constexpr ExampleEntry kSystemServices[] = {
    {"document space", {0xABCD4567, 0x8901, 0x2345, {0x67, 0x89, 0x12, 0x22, 0x32, 0x42, 0x56, 0x90}}, &QOR_SERVICE_TYPE_DOCSPACE,
     QOR_EXAMPLE_SERVICES_FILE},
    {"document space", {0xABCD4567, 0x8901, 0x2345, {0x67, 0x89, 0x12, 0x22, 0x32, 0x42, 0x56, 0x91}}, &QOR_SERVICE_TYPE_DOCSPACE,
     QOR_EXAMPLE_SERVICES_FILE},
    {"document space", {0xABCD4567, 0x8901, 0x2345, {0x67, 0x89, 0x12, 0x22, 0x32, 0x42, 0x56, 0x92}}, &QOR_SERVICE_TYPE_DOCSPACE,
     QOR_EXAMPLE_SERVICES_FILE},
    {"scope factory", QOR_SCOPEFACTORY_DEFAULT_ID, &QOR_SERVICE_TYPE_SCOPEFACTORY, QOR_EXAMPLE_SERVICES_FILE},
};

std::string Text(const GUID& id) {
    char buffer[qor::kGuidTextLength + 1];
    qor::GuidToTextA(&id, buffer);
    return buffer;
}

std::basic_string<OLECHAR> Wide(const char* text) {
    std::basic_string<OLECHAR> wide(std::strlen(text) + 1, 0);
    QorNarrowToWide(wide.data(), text, wide.size());
    wide.resize(QorTextLength(wide.c_str()));
    return wide;
}

int Fail(const char* what, HRESULT hr) {
    std::fprintf(stderr, "qorreg: %s failed: 0x%08lx\n", what, static_cast<unsigned long>(static_cast<uint32_t>(hr)));
    return 1;
}

// A registry that was never written has no key path yet, and reading it is refused: nothing of
// the example is there.
bool IsNoEntry(HRESULT hr) { return hr == QORRC_AT_ENUM_END || hr == E_ACCESSDENIED; }

// The System Manager, its registry and the allocator of the texts its registries hand out.
struct Manager {
    ComPtr<IqorSystemManager> manager;
    ComPtr<IqorServiceRegistry> registry;
    ComPtr<IMalloc> allocator;

    HRESULT Connect() {
        HRESULT hr = qorConnectSystemManager(0, 0, nullptr, QOR_ENCODING_DEFAULT, nullptr, &IID_IqorSystemManager,
                                             manager.PutVoid());
        if (hr != S_OK) return hr;
        hr = manager->QueryInterface(IID_IqorServiceRegistry, registry.PutVoid());
        if (hr != S_OK) return hr;
        return manager->GetMalloc(&IID_IMalloc, allocator.PutVoid());
    }

    // The example system's own registry, reached through the system itself.
    HRESULT ConnectSystemRegistry(ComPtr<IqorServiceRegistry>& out) {
        return manager->ConnectSystem(&kSystem.id, nullptr, &IID_IqorServiceRegistry, out.PutVoid());
    }
};

// Publishes the entry unless one of its identifier and type is there already.
HRESULT Ensure(IqorServiceRegistry* registry, const ExampleEntry& entry, int& published) {
    GUID key{};
    const HRESULT found = registry->FindServiceEntry(nullptr, &entry.id, entry.type, nullptr, nullptr, &key, nullptr, nullptr,
                                                     nullptr, nullptr, nullptr, nullptr, nullptr);
    if (found == S_OK) {
        std::printf("installed already: the example %s %s (key %s)\n", entry.kind, Text(entry.id).c_str(), Text(key).c_str());
        return S_OK;
    }
    if (!IsNoEntry(found)) return found;
    const auto location = Wide(entry.module);
    const HRESULT hr = registry->PublishServiceEntry(&entry.id, entry.type, nullptr, &QOR_MODULE_TYPE_LIBRARY, location.c_str(),
                                                     QOR_ENCODING_DEFAULT, &key);
    if (hr != S_OK) return hr;
    std::printf("published the example %s %s (%s): key %s\n", entry.kind, Text(entry.id).c_str(), entry.module,
                Text(key).c_str());
    ++published;
    return S_OK;
}

// Unpublishes every entry of the entry's identifier and type that names its module; entries of
// the same identifier that name another module are someone else's and stay.
HRESULT RemoveAll(IqorServiceRegistry* registry, IMalloc* allocator, const ExampleEntry& entry, int& removed) {
    const auto module = Wide(entry.module);
    GUID after{};
    bool first = true;
    for (;;) {
        GUID key{};
        QorString location(allocator);
        const HRESULT found = registry->FindServiceEntry(first ? nullptr : &after, &entry.id, entry.type, nullptr, nullptr, &key,
                                                         nullptr, nullptr, nullptr, nullptr, location.Put(), nullptr, nullptr);
        if (IsNoEntry(found)) return S_OK;
        if (found != S_OK) return found;
        first = false;
        after = key;
        if (location.Get() == nullptr || module != location.Get()) continue;
        const HRESULT hr = registry->UnpublishServiceEntry(&key);
        if (hr != S_OK) return hr;
        std::printf("removed the example %s %s (key %s)\n", entry.kind, Text(entry.id).c_str(), Text(key).c_str());
        ++removed;
    }
}

}  // namespace

int InstallExample() {
    Manager manager;
    HRESULT hr = manager.Connect();
    if (hr != S_OK) return Fail("connecting the System Manager", hr);

    int published = 0;
    hr = Ensure(manager.registry.Get(), kSystem, published);
    if (hr != S_OK) return Fail("publishing the example system", hr);

    // The document spaces and the scope factory belong in the system's own registry, which only
    // the connected system can show.
    ComPtr<IqorServiceRegistry> systemRegistry;
    hr = manager.ConnectSystemRegistry(systemRegistry);
    if (hr != S_OK) return Fail("connecting the example system", hr);
    for (const ExampleEntry& entry : kSystemServices) {
        hr = Ensure(systemRegistry.Get(), entry, published);
        if (hr != S_OK) return Fail("publishing the example's services", hr);
    }
    std::printf(published == 0 ? "the example system is installed already\n" : "the example system is installed\n");
    return 0;
}

int UninstallExample() {
    Manager manager;
    HRESULT hr = manager.Connect();
    if (hr != S_OK) return Fail("connecting the System Manager", hr);

    int removed = 0;
    int status = 0;
    // The system's own entries first: they are reached through the system, while it is installed.
    ComPtr<IqorServiceRegistry> systemRegistry;
    hr = manager.ConnectSystemRegistry(systemRegistry);
    if (hr == S_OK) {
        for (const ExampleEntry& entry : kSystemServices) {
            hr = RemoveAll(systemRegistry.Get(), manager.allocator.Get(), entry, removed);
            if (hr != S_OK) return Fail("unpublishing the example's services", hr);
        }
        systemRegistry.Reset();
    } else if (hr != QORRC_ITEM_NOT_FOUND) {
        // A system that cannot be connected keeps its services; its own entry still goes.
        status = Fail("connecting the example system (its document spaces and scope factory stay)", hr);
    }
    hr = RemoveAll(manager.registry.Get(), manager.allocator.Get(), kSystem, removed);
    if (hr != S_OK) return Fail("unpublishing the example system", hr);
    if (removed == 0) std::printf("the example system is not installed\n");
    return status;
}

}  // namespace qorreg
