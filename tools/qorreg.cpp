// qorreg: lists, publishes and unpublishes the entries of a qor service registry.
//
//   qorreg list      [--docspaces]
//   qorreg publish   [--docspaces] --type system|docspace|scopefactory|GUID --location FILE
//                    [--id GUID] [--profile TEXT]
//   qorreg unpublish [--docspaces] KEY
//   qorreg install-example | uninstall-example
//
// The System Manager's registry (installed systems) is the default; --docspaces selects the
// System Object's registry (its document spaces and scope factory). install-example publishes the
// example system and its services through the system's own interfaces; uninstall-example takes
// them out again.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "example_install.h"
#include "guid_text.h"
#include "qor/qor.h"
#include "service_registry.h"

using namespace qor;

namespace {

// Both paths lie below HKEY_LOCAL_MACHINE. The one chosen in main opens the registry and is also
// what List prints when it finds nothing.
constexpr char kObjectRegistryPath[] = "Software\\QOR\\System Object Service Registry 1.0";
constexpr char kManagerRegistryPath[] = "Software\\QOR\\System Manager Service Registry 1.0";

// The registry object needs an owner for its IUnknown; the tool is its own.
class ToolOwner final : public IUnknown {
public:
    // IUnknown is the one interface answered. The out pointer is cleared before the test, so a
    // refused request leaves null behind and not an old value.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (out == nullptr) return E_INVALIDARG;
        *out = nullptr;
        if (!IsEqualGUID(riid, IID_IUnknown)) return E_NOINTERFACE;
        *out = this;
        return S_OK;
    }
    // The owner is a local variable of main, so its lifetime is not counted: both methods return
    // constants and nothing is ever deleted.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
};

// The buffer has one element for each narrow byte and one for the terminator. It is cut to the
// converted length afterwards, so that size() does not count the terminator or unused elements.
std::basic_string<OLECHAR> Wide(const char* text) {
    std::basic_string<OLECHAR> out(std::strlen(text) + 1, 0);
    QorNarrowToWide(out.data(), text, out.size());
    out.resize(QorTextLength(out.c_str()));
    return out;
}

// Made for printing: a null text becomes an empty one, and a text whose conversion reports failure
// becomes "?", so one odd entry does not end a listing.
std::string Narrow(const OLECHAR* text) {
    if (text == nullptr) return "";
    std::string out(QorTextLength(text) + 1, '\0');
    if (QorWideToNarrow(out.data(), text, out.size()) == static_cast<size_t>(-1)) return "?";
    out.resize(std::strlen(out.c_str()));
    return out;
}

std::string Text(const GUID& id) {
    char buffer[kGuidTextLength + 1];
    GuidToTextA(&id, buffer);
    return buffer;
}

// The three words are matched exactly, in lower case. Other text is read as a GUID, which lets
// publish take types that have no word here; false means it was neither.
bool ParseType(const char* text, GUID* type) {
    if (std::strcmp(text, "system") == 0) *type = QOR_SERVICE_TYPE_SYSTEM;
    else if (std::strcmp(text, "docspace") == 0) *type = QOR_SERVICE_TYPE_DOCSPACE;
    else if (std::strcmp(text, "scopefactory") == 0) *type = QOR_SERVICE_TYPE_SCOPEFACTORY;
    else return TextToGuidA(text, type) == S_OK;
    return true;
}

// Returns 2 as the exit code for a wrong command line, which scripts can tell from the 1 that Fail
// returns for an operation that went wrong.
int Usage() {
    std::fprintf(stderr,
                 "usage: qorreg list [--docspaces]\n"
                 "       qorreg publish [--docspaces] --type system|docspace|scopefactory|GUID --location FILE\n"
                 "                      [--id GUID] [--profile TEXT]\n"
                 "       qorreg unpublish [--docspaces] KEY\n"
                 "       qorreg install-example | uninstall-example\n");
    return 2;
}

int Fail(const char* what, HRESULT hr) {
    std::fprintf(stderr, "qorreg: %s failed: 0x%08lx\n", what, static_cast<unsigned long>(hr));
    return 1;
}

// Walks the registry by key: each call passes the key found before and gets the entry after it,
// with null to begin. The result is the process's exit code.
int List(IqorServiceRegistry* registry, IMalloc* allocator, const char* path) {
    GUID after{};
    bool first = true;
    const auto none = [path] {
        std::printf("no entries under HKEY_LOCAL_MACHINE\\%s\n", path);
        return 0;
    };
    for (;;) {
        GUID key{}, id{}, type{}, moduleType{};
        OLECHAR* profile = nullptr;
        OLECHAR* location = nullptr;
        int32_t encoding = 0;
        const HRESULT hr = registry->FindServiceEntry(first ? nullptr : &after, nullptr, nullptr, nullptr, nullptr, &key, &id,
                                                      &type, &profile, &moduleType, &location, &encoding, nullptr);
        // The end on the very first call means that the registry has no entries, which gets its
        // own message. Either way the exit code is 0.
        if (hr == QORRC_AT_ENUM_END) return first ? none() : 0;
        if (hr != S_OK) {
            QOR_FREE_STRING(allocator, profile);
            QOR_FREE_STRING(allocator, location);
            // A registry that was never written has no key path yet: nothing is installed.
            return hr == E_ACCESSDENIED && first ? none() : Fail("reading the registry", hr);
        }
        std::printf("%s\n  id       %s\n  type     %s\n  location %s\n  profile  %s\n  encoding %d\n", Text(key).c_str(),
                    Text(id).c_str(), Text(type).c_str(), Narrow(location).c_str(), Narrow(profile).c_str(),
                    static_cast<int>(encoding));
        // The strings returned for an entry are freed in each round, after printing and also on
        // the failure path above, since the next round declares new pointers.
        QOR_FREE_STRING(allocator, profile);
        QOR_FREE_STRING(allocator, location);
        // The key is copied out because the next round declares a fresh one; without this the
        // search would not move past the current entry.
        after = key;
        first = false;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string command = argv[1];
    // These commands take no options and are dealt with before the allocator and the registry
    // object exist, so the path selection below has no part in them.
    if (command == "install-example" || command == "uninstall-example") {
        if (argc != 2) return Usage();
        return command == "install-example" ? qorreg::InstallExample() : qorreg::UninstallExample();
    }
    const char* path = kManagerRegistryPath;
    const char* typeText = nullptr;
    const char* location = nullptr;
    const char* idText = nullptr;
    const char* profile = nullptr;
    std::vector<const char*> positional;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        // A value option at the end of the line has no value, fails its own test and reaches the
        // "--" test, which prints the usage. A value is taken unseen: "--profile --docspaces" sets
        // the profile to "--docspaces". If an option is repeated, the last one counts.
        const bool hasValue = i + 1 < argc;
        if (arg == "--docspaces") path = kObjectRegistryPath;
        else if (arg == "--type" && hasValue) typeText = argv[++i];
        else if (arg == "--location" && hasValue) location = argv[++i];
        else if (arg == "--id" && hasValue) idText = argv[++i];
        else if (arg == "--profile" && hasValue) profile = argv[++i];
        else if (arg.rfind("--", 0) == 0) return Usage();
        else positional.push_back(argv[i]);
    }

    IMalloc* allocator = nullptr;
    if (CoGetMalloc(1, &allocator) != S_OK) return Fail("getting the task allocator", E_OUTOFMEMORY);
    // Declared before the registry object, which receives its address, so that it is destroyed
    // after it.
    ToolOwner owner;
    CqorServiceRegistry registry(&owner, path, QOR_ENCODING_DEFAULT, allocator);
    int rc = 0;
    // The constructor has no return value, so its outcome is asked for here, before the command is
    // looked at. A registry that cannot be opened is therefore reported even when the command is
    // mistyped.
    if (registry.GetConstructionStatus() != S_OK) {
        rc = Fail("opening the registry", registry.GetConstructionStatus());
    } else if (command == "list" && positional.empty()) {
        rc = List(&registry, allocator, path);
    } else if (command == "publish" && positional.empty() && typeText != nullptr && location != nullptr) {
        GUID type{}, id{}, key{};
        if (!ParseType(typeText, &type)) return Usage();
        if (idText != nullptr && TextToGuidA(idText, &id) != S_OK) return Usage();
        const auto wideLocation = Wide(location);
        const auto wideProfile = Wide(profile != nullptr ? profile : "");
        // Without --id or --profile a null pointer goes in, not a zero GUID or an empty text,
        // which keeps an option left out apart from one given as empty.
        const HRESULT hr = registry.PublishServiceEntry(idText != nullptr ? &id : nullptr, &type,
                                                        profile != nullptr ? wideProfile.c_str() : nullptr,
                                                        &QOR_MODULE_TYPE_LIBRARY, wideLocation.c_str(), QOR_ENCODING_DEFAULT, &key);
        // The printed key is what unpublish expects later; it is not the same as the id given with
        // --id.
        if (hr == S_OK) std::printf("%s\n", Text(key).c_str());
        else rc = Fail("publishing", hr);
    } else if (command == "unpublish" && positional.size() == 1) {
        GUID key{};
        if (TextToGuidA(positional[0], &key) != S_OK) return Usage();
        const HRESULT hr = registry.UnpublishServiceEntry(&key);
        if (hr != S_OK) rc = Fail("unpublishing", hr);
    } else {
        rc = Usage();
    }
    allocator->Release();
    return rc;
}
