// A client of qor: connects the System Manager, lists the installed systems, decodes an OIID,
// and connects a document space by its identifier (given as the one argument, optional). Every
// string the system hands out goes back to the allocator that made it.
//
// Its own lines begin "client: "; the libraries' trace lines go to the same standard output.
#include <cstdio>
#include <string>

#include "qor/qor.h"

namespace {

// One counted reference, released when the holder goes.
template <typename T>
class Held {
public:
    Held() = default;
    ~Held() {
        if (p_ != nullptr) p_->Release();
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    T* operator->() const { return p_; }
    T* Get() const { return p_; }
    void** Put() { return reinterpret_cast<void**>(&p_); }

private:
    T* p_ = nullptr;
};

// Text of the system's strings for printing: the ASCII of it, '?' for the rest.
std::string Printable(const OLECHAR* text) {
    std::string out;
    for (const OLECHAR* p = text; p != nullptr && *p != 0; ++p) out += *p < 0x80 ? static_cast<char>(*p) : '?';
    return out;
}

std::string Text(const GUID& id) {
    char text[40];
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", static_cast<unsigned>(id.Data1), id.Data2,
                  id.Data3, id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
    return text;
}

bool ParseGuid(const char* text, GUID& id) {
    unsigned d[11];
    int end = 0;
    if (std::sscanf(text, "%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x%n", &d[0], &d[1], &d[2], &d[3], &d[4], &d[5], &d[6], &d[7], &d[8],
                    &d[9], &d[10], &end) != 11 || end != 36 || text[36] != '\0') {
        return false;
    }
    id.Data1 = d[0];
    id.Data2 = static_cast<uint16_t>(d[1]);
    id.Data3 = static_cast<uint16_t>(d[2]);
    for (int i = 0; i < 8; ++i) id.Data4[i] = static_cast<uint8_t>(d[3 + i]);
    return true;
}

int Failed(const char* what, HRESULT hr) {
    std::printf("client: %s failed: 0x%08X\n", what, static_cast<unsigned>(static_cast<uint32_t>(hr)));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    GUID docSpace{};
    const bool connectDocSpace = argc == 2;
    if (argc > 2 || (connectDocSpace && !ParseGuid(argv[1], docSpace))) {
        std::fprintf(stderr, "usage: qor_client [DOCSPACE-ID]\n");
        return 2;
    }

    // [connect]
    // No allocator source and no locale: the System Manager takes the process's task allocator.
    Held<IqorSystemManager> manager;
    HRESULT hr = qorConnectSystemManager(0, 0, nullptr, QOR_ENCODING_DEFAULT, nullptr, &IID_IqorSystemManager, manager.Put());
    if (hr != S_OK) return Failed("connecting the System Manager", hr);
    // The allocator of every string the system hands out: free them with it, and only with it.
    Held<IMalloc> allocator;
    hr = manager->GetMalloc(&IID_IMalloc, allocator.Put());
    if (hr != S_OK) return Failed("GetMalloc", hr);
    // [connect]

    // [enumerate]
    Held<IEnumOfObject> systems;
    hr = manager->EnumerateSystems(&IID_IEnumOfObject, systems.Put());
    if (hr != S_OK) return Failed("EnumerateSystems", hr);
    for (;;) {
        IUnknown* batch[1] = {nullptr};
        int32_t fetched = 0;
        // Only S_OK hands out the one system asked for; anything else ends the list.
        if (systems->GetNext(1, batch, &fetched) != S_OK) break;
        Held<IqorProperties> properties;
        hr = batch[0]->QueryInterface(IID_IqorProperties, properties.Put());
        batch[0]->Release();
        if (hr != S_OK) return Failed("QueryInterface(IID_IqorProperties)", hr);

        GUID id{};
        OLECHAR* name = nullptr;
        hr = properties->GetPropValIdById(&qorProp_SystemId, &id);
        if (hr != S_OK) return Failed("the system's identifier", hr);
        hr = properties->GetPropValStringById(&qorProp_DisplayName, &name);
        if (hr != S_OK) return Failed("the system's display name", hr);
        std::printf("client: system %s \"%s\"\n", Text(id).c_str(), Printable(name).c_str());
        QOR_FREE_STRING(allocator.Get(), name);  // made with the System Manager's allocator

        if (connectDocSpace) {
            Held<IqorSystem> system;
            if (properties->QueryInterface(IID_IqorSystem, system.Put()) != S_OK) continue;
            Held<IUnknown> space;
            hr = system->ConnectDocSpace(&docSpace, nullptr, &IID_IUnknown, space.Put());
            if (hr == S_OK) std::printf("client: document space %s connected\n", Text(docSpace).c_str());
        }
    }
    // [enumerate]

    // [decode]
    // An OIID goes in as a qor string; the object text comes back as one, for the allocator.
    Held<IqorOIID> decoder;
    hr = manager->QueryInterface(IID_IqorOIID, decoder.Put());
    if (hr != S_OK) return Failed("QueryInterface(IID_IqorOIID)", hr);
    OLECHAR* oiid = nullptr;
    hr = QOR_CREATE_STRING(allocator.Get(),
                           OLESTR("qor://docs.example.org/01234567-8901-2345-6789-122232425623/"
                                  "01234567-8901-2345-6789-122232425690/type=34;guid=01234567-8901-2345-6789-122232425625"),
                           &oiid);
    if (hr != S_OK) return Failed("QOR_CREATE_STRING", hr);
    GUID named{};
    OLECHAR* objectText = nullptr;
    const HRESULT decoded = decoder->GetDocSpaceId(oiid, &named);
    const HRESULT texted = decoder->GetObjectIdText(oiid, &objectText);
    QOR_FREE_STRING(allocator.Get(), oiid);
    if (decoded != S_OK) return Failed("GetDocSpaceId", decoded);
    if (texted != S_OK) return Failed("GetObjectIdText", texted);
    std::printf("client: the OIID names document space %s, object %s\n", Text(named).c_str(), Printable(objectText).c_str());
    QOR_FREE_STRING(allocator.Get(), objectText);
    // [decode]
    return 0;
}
