// A scope factory in the manner of the example's: it holds no counted reference on its owner (the
// System Object keeps it for its whole life). Built right (QORCHECK_FAULT=None) or wrong in
// exactly one way, the fault named by QORCHECK_FAULT.
#include <atomic>
#include <new>
#include <type_traits>

#include "qor/qor.h"

namespace {

enum class Fault {
    None,
    OperationWritesThroughArgument,  // ScopeFactoryOperation2 writes through its second argument unlooked
    OperationOfThreeArguments,       // ScopeFactoryOperation1 compiled with three arguments, not four
};
constexpr Fault kFault = Fault::QORCHECK_FAULT;

// The interface as an author who miscounted the first operation's arguments declares it.
struct ScopeFactoryOfThree : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE ScopeFactoryOperation1(ULONG_PTR a1, ULONG_PTR a2, ULONG_PTR a3) = 0;
    virtual HRESULT STDMETHODCALLTYPE ScopeFactoryOperation2(ULONG_PTR a1, ULONG_PTR a2) = 0;
};

class Operations4 : public IqorScopeFactory {
public:
    HRESULT STDMETHODCALLTYPE ScopeFactoryOperation1(ULONG_PTR a1, ULONG_PTR a2, ULONG_PTR a3, ULONG_PTR a4) override {
        if (a4 == 0) return E_INVALIDARG;
        *reinterpret_cast<ULONG_PTR*>(a4) = a1 + a2 + a3;
        return S_OK;
    }
};

class Operations3 : public ScopeFactoryOfThree {
public:
    HRESULT STDMETHODCALLTYPE ScopeFactoryOperation1(ULONG_PTR a1, ULONG_PTR a2, ULONG_PTR a3) override {
        return a1 + a2 + a3 == 0 ? E_INVALIDARG : S_OK;
    }
};

using Base = std::conditional_t<kFault == Fault::OperationOfThreeArguments, Operations3, Operations4>;

class ScopeFactory final : public Base {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (out == nullptr) return E_INVALIDARG;
        *out = nullptr;
        if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_IqorScopeFactory)) return E_NOINTERFACE;
        *out = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE ScopeFactoryOperation2(ULONG_PTR a1, ULONG_PTR a2) override {
        if (kFault != Fault::OperationWritesThroughArgument && a2 == 0) return E_INVALIDARG;
        *reinterpret_cast<ULONG_PTR*>(a2) = a1;
        return S_OK;
    }

private:
    ~ScopeFactory() = default;
    std::atomic<ULONG> refs_{0};
};

}  // namespace

QOR_EXPORT HRESULT STDMETHODCALLTYPE QOR_GetServiceObject(uint32_t, OLECHAR*, IMalloc* allocator, IUnknown* owner, int32_t encoding,
                                                          const OLECHAR*, const GUID*, const GUID*, const GUID* iid, void** out) {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    if (allocator == nullptr || owner == nullptr || iid == nullptr) return E_INVALIDARG;
    if (encoding != QOR_ENCODING_DEFAULT) return E_INVALIDARG;
    auto* made = new (std::nothrow) ScopeFactory;
    if (made == nullptr) return E_OUTOFMEMORY;
    made->AddRef();
    const HRESULT hr = made->QueryInterface(*iid, out);
    made->Release();  // a refused object goes again
    return hr;
}
