// A client of qor: connects the System Manager, lists the installed systems and the document
// spaces of each, connects a document space by its identifier (given as the one argument,
// optional) and decodes an OIID. Every string the system hands out goes back to the allocator
// that made it; every interface pointer is held by the object kit's holder, which gives its
// reference back.
//
// Its own lines begin "client: "; the libraries' trace lines go to standard output too, unless
// QOR_TRACE says otherwise (QOR_TRACE=off, or stderr).
#include <cstdio>
#include <optional>
#include <string>

#include "qor/object.h"
#include "qor/text.h"

namespace {

using qor::ComPtr;
using qor::GuidString;
using qor::QorString;

// The system's UTF-16 text as UTF-8, for printing.
std::string Printable(const OLECHAR* text) {
    std::string out;
    if (text != nullptr && !qor::Utf16ToUtf8(text, out)) return "(text that is not UTF-16)";
    return out;
}

int Failed(const char* what, HRESULT hr) {
    std::printf("client: %s failed: 0x%08X\n", what, static_cast<unsigned>(static_cast<uint32_t>(hr)));
    return 1;
}

// [describe]
// What a system or a document space says it is: its identifier and its display name, through
// IqorProperties; false when it does not say.
bool Describe(IUnknown* object, IMalloc* allocator, GUID& id, std::string& name) {
    const ComPtr<IqorProperties> properties = ComPtr<IUnknown>(object).As<IqorProperties>();
    if (!properties) return false;
    QorString text(allocator);  // made with the System Manager's allocator, freed with it
    if (properties->GetPropValIdById(&qorProp_SystemId, &id) != S_OK) return false;
    if (properties->GetPropValStringById(&qorProp_DisplayName, text.Put()) != S_OK) return false;
    name = Printable(text.Get());
    return true;
}
// [describe]

// [docspaces]
// Lists the document spaces of a system, as its enumerator connects them one by one.
HRESULT ListDocSpaces(IqorSystem* system, IMalloc* allocator) {
    ComPtr<IEnumOfObject> docSpaces;
    HRESULT hr = system->EnumerateDocSpaces(&IID_IEnumOfObject, docSpaces.PutVoid());
    if (hr != S_OK) return hr;
    for (;;) {
        ComPtr<IUnknown> docSpace;
        int32_t fetched = 0;
        // Only S_OK hands out the one document space asked for; QORRC_AT_ENUM_END ends the list.
        hr = docSpaces->GetNext(1, docSpace.Put(), &fetched);
        if (hr != S_OK) return hr == QORRC_AT_ENUM_END ? S_OK : hr;
        GUID id{};
        std::string name;
        if (Describe(docSpace.Get(), allocator, id, name)) {
            std::printf("client:   document space %s \"%s\"\n", GuidString(id).c_str(), name.c_str());
        } else {
            std::printf("client:   a document space that does not say what it is\n");
        }
    }
}
// [docspaces]

}  // namespace

int main(int argc, char** argv) {
    // The document space to connect, as its 36 characters or the same in braces.
    const bool connectDocSpace = argc == 2;
    const std::optional<GUID> wanted = connectDocSpace ? qor::ParseGuidArgument(argv[1]) : std::optional<GUID>(GUID{});
    if (argc > 2 || !wanted) {
        std::fprintf(stderr, "usage: qor_client [DOCSPACE-ID]\n");
        return 2;
    }

    // [connect]
    // No allocator source and no locale: the System Manager takes the process's task allocator.
    ComPtr<IqorSystemManager> manager;
    HRESULT hr = qorConnectSystemManager(0, 0, nullptr, QOR_ENCODING_DEFAULT, nullptr, &IID_IqorSystemManager, manager.PutVoid());
    if (hr != S_OK) return Failed("connecting the System Manager", hr);
    // The allocator of every string the system hands out: free them with it, and only with it.
    ComPtr<IMalloc> allocator;
    hr = manager->GetMalloc(&IID_IMalloc, allocator.PutVoid());
    if (hr != S_OK) return Failed("GetMalloc", hr);
    // [connect]

    // [systems]
    ComPtr<IEnumOfObject> systems;
    hr = manager->EnumerateSystems(&IID_IEnumOfObject, systems.PutVoid());
    if (hr != S_OK) return Failed("EnumerateSystems", hr);
    for (;;) {
        ComPtr<IUnknown> object;
        int32_t fetched = 0;
        // Only S_OK hands out the one system asked for; anything else ends the list.
        if (systems->GetNext(1, object.Put(), &fetched) != S_OK) break;
        GUID id{};
        std::string name;
        if (!Describe(object.Get(), allocator.Get(), id, name)) return Failed("the system's properties", E_NOINTERFACE);
        std::printf("client: system %s \"%s\"\n", GuidString(id).c_str(), name.c_str());

        const ComPtr<IqorSystem> system = object.As<IqorSystem>();
        if (!system) return Failed("QueryInterface(IID_IqorSystem)", E_NOINTERFACE);
        hr = ListDocSpaces(system.Get(), allocator.Get());
        if (hr != S_OK) return Failed("listing the document spaces", hr);

        if (connectDocSpace) {
            // By identifier: the system connects it through its own registry.
            ComPtr<IUnknown> docSpace;
            if (system->ConnectDocSpace(&*wanted, nullptr, &IID_IUnknown, docSpace.PutVoid()) == S_OK &&
                Describe(docSpace.Get(), allocator.Get(), id, name)) {
                std::printf("client: document space %s \"%s\" connected\n", GuidString(id).c_str(), name.c_str());
            }
        }
    }
    // [systems]

    // [decode]
    // An OIID goes in as a qor string; the object text comes back as one, for the allocator.
    ComPtr<IqorOIID> decoder = manager.As<IqorOIID>();
    if (!decoder) return Failed("QueryInterface(IID_IqorOIID)", E_NOINTERFACE);
    QorString oiid(allocator.Get());
    hr = oiid.Assign(OLESTR("qor://docs.example.org/01234567-8901-2345-6789-122232425623/"
                            "01234567-8901-2345-6789-122232425690/type=34;guid=01234567-8901-2345-6789-122232425625"));
    if (hr != S_OK) return Failed("QOR_CREATE_STRING", hr);
    GUID named{};
    QorString objectText(allocator.Get());
    hr = decoder->GetDocSpaceId(oiid.Get(), &named);
    if (hr != S_OK) return Failed("GetDocSpaceId", hr);
    hr = decoder->GetObjectIdText(oiid.Get(), objectText.Put());
    if (hr != S_OK) return Failed("GetObjectIdText", hr);
    std::printf("client: the OIID names document space %s, object %s\n", GuidString(named).c_str(), Printable(objectText.Get()).c_str());
    // [decode]
    return 0;
}
