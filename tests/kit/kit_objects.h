// Objects the kit's tests hold and query, written with the kit itself: their count, their table,
// and a record of their ends.
#pragma once

#include <atomic>

#include "qor/object.h"

namespace qortest::kit {

// What the tests read after an object has gone.
struct Counters {
    std::atomic<int> destroyed{0};
};

// An object that answers IqorSystem alone, counting its references: what TwoFaced gives for the
// scope factory's identifier while it does not offer its own.
class Fallback final : public IqorSystem {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        static constexpr qor::InterfaceEntry<Fallback> kInterfaces[] = {
            {&IID_IUnknown, qor::Offer<Fallback, IqorSystem>},
            {&IID_IqorSystem, qor::Offer<Fallback, IqorSystem>},
        };
        return qor::FindInterface(*this, kInterfaces, riid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(refs_.Add()); }
    // Owned by TwoFaced: the count only tells whether every reference handed out came back.
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(refs_.Remove()); }
    HRESULT STDMETHODCALLTYPE ConnectDocSpace(const GUID*, const OLECHAR*, const GUID*, void**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetResultCodeDescription(HRESULT, OLECHAR**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumerateDocSpaces(const GUID*, void**) override { return E_NOTIMPL; }

    int32_t Count() const { return refs_.Value(); }

private:
    qor::RefCount refs_;
};

// An object of two interfaces. Its table, in order: IUnknown and IEnumOfObject give the primary
// interface; IqorLegacy20 is refused by a row placed before one that would offer it;
// IqorScopeFactory gives the object's own interface while it is offered and otherwise falls
// through to a second row giving the fallback object; IqorLegacy3A has one row, answering null.
class TwoFaced final : public IEnumOfObject, public IqorScopeFactory {
public:
    explicit TwoFaced(Counters& counters, bool factoryOffered = true)
        : counters_(counters), factoryOffered_(factoryOffered) {}
    TwoFaced(const TwoFaced&) = delete;
    TwoFaced& operator=(const TwoFaced&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        using Self = TwoFaced;
        static constexpr qor::InterfaceEntry<Self> kInterfaces[] = {
            {&IID_IUnknown, qor::Offer<Self, IEnumOfObject>},
            {&IID_IEnumOfObject, qor::Offer<Self, IEnumOfObject>},
            {&IID_IqorLegacy20, nullptr},
            {&IID_IqorLegacy20, qor::Offer<Self, IEnumOfObject>},
            {&IID_IqorScopeFactory,
             [](Self& self) { return self.factoryOffered_ ? qor::Offer<Self, IqorScopeFactory>(self) : nullptr; }},
            {&IID_IqorScopeFactory, [](Self& self) { return qor::Offer<Fallback, IqorSystem>(self.fallback_); }},
            {&IID_IqorLegacy3A, [](Self&) -> IUnknown* { return nullptr; }},
        };
        return qor::FindInterface(*this, kInterfaces, riid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(refs_.Add()); }
    ULONG STDMETHODCALLTYPE Release() override {
        const int32_t left = refs_.Remove();
        if (left > 0) return static_cast<ULONG>(left);
        delete this;
        return 0;
    }

    HRESULT STDMETHODCALLTYPE GetNext(int32_t, IUnknown**, int32_t*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ScopeFactoryOperation1(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ScopeFactoryOperation2(ULONG_PTR, ULONG_PTR) override { return E_NOTIMPL; }

    int32_t Count() const { return refs_.Value(); }
    IqorSystem* FallbackFace() { return &fallback_; }
    int32_t FallbackCount() const { return fallback_.Count(); }

private:
    ~TwoFaced() { ++counters_.destroyed; }

    Counters& counters_;
    bool factoryOffered_;
    qor::RefCount refs_;
    Fallback fallback_;
};

// An object of two interfaces whose IUnknown is all the kit's: its table, its count, its end.
class HeapTwoFaced final : public qor::HeapObject<HeapTwoFaced, IEnumOfObject, IqorScopeFactory> {
public:
    explicit HeapTwoFaced(Counters& counters) : counters_(counters) {}

    HRESULT STDMETHODCALLTYPE GetNext(int32_t, IUnknown**, int32_t*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ScopeFactoryOperation1(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ScopeFactoryOperation2(ULONG_PTR, ULONG_PTR) override { return E_NOTIMPL; }

private:
    friend HeapObject;
    static constexpr qor::InterfaceEntry<HeapTwoFaced> kInterfaces[] = {
        {&IID_IUnknown, qor::Offer<HeapTwoFaced, IEnumOfObject>},
        {&IID_IEnumOfObject, qor::Offer<HeapTwoFaced, IEnumOfObject>},
        {&IID_IqorScopeFactory, qor::Offer<HeapTwoFaced, IqorScopeFactory>},
    };

    ~HeapTwoFaced() { ++counters_.destroyed; }

    Counters& counters_;
};

// An object that misbehaves on purpose: its QueryInterface writes a pointer that is no reference
// and then refuses, and it counts every AddRef and Release it is given.
class Scribbler final : public IUnknown {
public:
    static inline void* const kScribble = reinterpret_cast<void*>(static_cast<uintptr_t>(0xDEADBEE0));

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = kScribble;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs_); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--refs_); }
    int References() const { return refs_; }

private:
    std::atomic<int> refs_{1};  // the test's own
};

}  // namespace qortest::kit
