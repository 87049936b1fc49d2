// A translation unit with nothing but the kit, built as C++17: every holder, owner and helper a
// module author reaches, instantiated once.
#include "qor/object.h"

#if __cplusplus != 201703L
#error "this check is built as C++17"
#endif

namespace {

// Exercises the kit's templates by compiling them, in two ways. Probe writes its own IUnknown
// methods over the kit's table lookup and count, while Space inherits them and supplies a table
// and a destructor. The function at the end then puts both objects into holders and drives the
// string, key and library owners.
class Probe final : public IqorSystem {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        // Rows are tried in order, and a row with a null resolver refuses its identifier outright.
        static constexpr qor::InterfaceEntry<Probe> kInterfaces[] = {
            {&IID_IUnknown, qor::Offer<Probe, IqorSystem>},
            {&IID_IqorSystem, qor::Offer<Probe, IqorSystem>},
            {&IID_IqorLegacy20, nullptr},
        };
        return qor::FindInterface(*this, kInterfaces, riid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        return static_cast<ULONG>(refs_.Add([](int32_t before, int32_t after) { (void)before, (void)after; }));
    }
    ULONG STDMETHODCALLTYPE Release() override {
        // The result is kept in a local because refs_ is gone once delete this has run.
        const int32_t left = refs_.Remove();
        if (left <= 0) delete this;
        return left > 0 ? static_cast<ULONG>(left) : 0;
    }
    HRESULT STDMETHODCALLTYPE ConnectDocSpace(const GUID*, const OLECHAR*, const GUID*, void**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetResultCodeDescription(HRESULT, OLECHAR**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumerateDocSpaces(const GUID*, void**) override { return E_NOTIMPL; }

private:
    qor::RefCount refs_;
};

// An object whose IUnknown is all the kit's.
class Space final : public qor::HeapObject<Space, IUnknown> {
private:
    // The base needs this to reach the private table and destructor.
    friend HeapObject;
    static constexpr qor::InterfaceEntry<Space> kInterfaces[] = {
        {&IID_IUnknown, qor::Offer<Space, IUnknown>},
    };
    ~Space() = default;
};

}  // namespace

// Explicit instantiation compiles every member, including those the function below never calls.
template class qor::ComPtr<IUnknown>;
template class qor::ComPtr<IqorSystem>;
template class qor::UniqueHandle<qor::RegistryKeyTraits>;
template class qor::UniqueHandle<qor::LibraryTraits>;

// Reached by no one: the check is that it builds.
HRESULT QorKitCxx17Check(IMalloc* allocator) {
    // The count starts at 0, so the holder's own reference makes it 1.
    qor::ComPtr<IqorSystem> system(new Probe);
    qor::ComPtr<IUnknown> unknown = system;
    qor::ComPtr<IUnknown> space(new Space);
    // Probe's table has no row for this interface, so the holder ends up empty.
    qor::ComPtr<IqorProperties> properties = unknown.As<IqorProperties>();
    qor::ComPtr<IqorOIID> oiid;
    if (FAILED(system.As(IID_IqorOIID, oiid))) oiid = nullptr;
    qor::QorString text(allocator);
    qor::HeapQorString local;
    qor::RegistryKey key;
    qor::Library library;
    if (key.Open(HKEY_LOCAL_MACHINE, QOR_SYSTEM_OBJECT_REGISTRY_KEY, KEY_READ) != ERROR_SUCCESS) key.Reset();
    if (library.Load("a-module") && library.Symbol<QOR_GETSERVICEOBJECT>(QOR_GETSERVICEOBJECT_NAME) == nullptr) library.Reset();
    if (local.Assign(OLESTR("en_US")) != S_OK) return E_OUTOFMEMORY;
    // A null allocator makes this return E_INVALIDARG.
    return text.Assign(local.Get());
}
