/*
 * Keeps one connection to the System Manager and its service registry for the whole process, and
 * brings the registry to the size a case asks for. Open connects, refuses a registry with foreign
 * entries and clears out earlier benchmark entries; Resize then publishes or unpublishes only the
 * difference; Close empties the registry and lets go of it. All of them share one Store, whose
 * list of keys and flag record what is published at the moment.
 */
#include "system_registry.h"

#include <vector>

#include "client_allocator.h"
#include "qor/object.h"
#include "qor/registry.h"
#include "reg_key.h"

namespace qorbench {

GUID BenchId(uint32_t n) { return {n, 0x4265, 0x6E63, {0x68, 0x20, 0x71, 0x6F, 0x72, 0x00, 0x00, 0x00}}; }

bool IsBenchId(const GUID& id) {
    // Only Data1 varies between benchmark ids, so rebuilding one from the id's own Data1 compares
    // all the other fields.
    const GUID mark = BenchId(id.Data1);
    return IsEqualGUID(id, mark);
}

std::basic_string<OLECHAR> Ole(const char* text) {
    std::basic_string<OLECHAR> out;
    // Going through unsigned char keeps a byte such as 0xE9 at 0xE9 where char is signed, instead
    // of extending its sign.
    for (; *text != 0; ++text) out.push_back(static_cast<OLECHAR>(static_cast<unsigned char>(*text)));
    return out;
}

namespace SystemRegistry {

namespace {

constexpr uint32_t kSystemNumber = 1;
// For 1000 entries the others take 0x1000 to 0x13E6, clear of the system entry's 1 and of the
// 0xFFFF that the publishing case uses.
constexpr uint32_t kFirstOtherNumber = 0x1000;

struct Store {
    qor::ComPtr<IqorSystemManager> manager;
    qor::ComPtr<IqorServiceRegistry> registry;
    bool systemPublished = false;
    GUID systemKey = GUID_NULL;
    std::vector<GUID> others;  // keys, in the order published
};

Store& TheStore() {
    static Store store;
    return store;
}

HRESULT Publish(const GUID& id, const GUID& type, const char* module, GUID* key) {
    const auto location = Ole(module);
    return TheStore().registry->PublishServiceEntry(&id, &type, nullptr, &QOR_MODULE_TYPE_LIBRARY, location.c_str(),
                                                    QOR_ENCODING_DEFAULT, key);
}

// The keys of the entries below the System Manager's registry key, and how many of them the
// benchmarks did not publish.
std::vector<GUID> LeftOvers(int* foreign) {
    std::vector<GUID> ours;
    *foreign = 0;
    qor::RegKey path;
    // A key that cannot be opened counts as an empty registry: no leftovers, nothing foreign.
    if (path.Open(HKEY_LOCAL_MACHINE, QOR_SYSTEM_MANAGER_REGISTRY_KEY, KEY_READ) != ERROR_SUCCESS) return ours;
    for (DWORD index = 0;; ++index) {
        char name[256];
        // The call overwrites length with the name's length, so it is set to the full size again
        // for every subkey.
        DWORD length = sizeof name;
        if (RegEnumKeyExA(path.Get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        // Only a subkey named by its key's own text is an entry.
        const std::optional<GUID> named = qor::EntryKeyOfSubkeyName(std::string_view(name, length));
        if (!named) continue;
        const GUID key = *named;
        GUID id = GUID_NULL;
        qor::QorString profile(&Allocator()), location(&Allocator());
        const HRESULT hr =
            TheStore().registry->GetServiceEntry(&key, &id, nullptr, profile.Put(), nullptr, location.Put(), nullptr, nullptr);
        // An entry that cannot be read counts as foreign too, which makes Open refuse the
        // registry.
        if (hr == S_OK && IsBenchId(id)) ours.push_back(key);
        else ++*foreign;
    }
    return ours;
}

}  // namespace

std::string Open() {
    Store& store = TheStore();
    void* out = nullptr;
    HRESULT hr = qorConnectSystemManager(0, 0, &Allocator(), QOR_ENCODING_DEFAULT, nullptr, &IID_IqorSystemManager, &out);
    if (hr != S_OK) return "qorConnectSystemManager failed";
    store.manager.Attach(static_cast<IqorSystemManager*>(out));
    hr = store.manager->QueryInterface(IID_IqorServiceRegistry, store.registry.PutVoid());
    if (hr != S_OK) return "the System Manager gave no IqorServiceRegistry";

    int foreign = 0;
    const std::vector<GUID> ours = LeftOvers(&foreign);
    if (foreign > 0) {
        return "the System Manager's registry holds " + std::to_string(foreign) +
               " entries the benchmarks did not make; run them against a registry of their own (a fresh Wine prefix)";
    }
    // Removal waits until the enumeration is over, because deleting subkeys while walking them by
    // index would skip some. It also comes after the foreign check, so a refused registry is left
    // untouched.
    for (const GUID& key : ours) store.registry->UnpublishServiceEntry(&key);
    return {};
}

void Close() {
    Store& store = TheStore();
    // main calls Close even when Open failed, so there may be no registry. Emptying it has to come
    // before the pointers are reset.
    if (store.registry) {
        Resize(0);
    }
    store.registry.Reset();
    store.manager.Reset();
}

// The count includes the system entry: 10 means that one and 9 others, and going from 1000 to 10
// unpublishes the last 990. On failure it returns at once, with the list and the flag still
// matching the calls that succeeded, so a later call can carry on from there.
bool Resize(uint32_t entries) {
    Store& store = TheStore();
    if (!store.registry) return false;
    const bool wantSystem = entries > 0;
    const size_t wantOthers = entries > 0 ? entries - 1 : 0;
    while (store.others.size() > wantOthers) {
        if (store.registry->UnpublishServiceEntry(&store.others.back()) != S_OK) return false;
        store.others.pop_back();
    }
    while (store.others.size() < wantOthers) {
        // Entries leave from the back, so the list's size gives the next unused number.
        const GUID id = BenchId(kFirstOtherNumber + static_cast<uint32_t>(store.others.size()));
        GUID key{};
        if (Publish(id, QOR_SERVICE_TYPE_DOCSPACE, QOR_SERVICES_FILE, &key) != S_OK) return false;
        store.others.push_back(key);
    }
    if (wantSystem && !store.systemPublished) {
        if (Publish(BenchId(kSystemNumber), QOR_SERVICE_TYPE_SYSTEM, QOR_SAMPLE_FILE, &store.systemKey) != S_OK) return false;
        store.systemPublished = true;
    } else if (!wantSystem && store.systemPublished) {
        if (store.registry->UnpublishServiceEntry(&store.systemKey) != S_OK) return false;
        store.systemPublished = false;
    }
    return true;
}

// Meaningful once a Resize to 1 or more has succeeded; unpublishing the system entry does not
// clear it.
const GUID& SystemKey() { return TheStore().systemKey; }
IqorSystemManager* Manager() { return TheStore().manager.Get(); }
IqorServiceRegistry* Registry() { return TheStore().registry.Get(); }

}  // namespace SystemRegistry

}  // namespace qorbench
