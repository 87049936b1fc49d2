// RAII owners for what crosses an interface: a counted interface pointer, and a qor string
// given back with an allocator (or made on the module's own heap).
#pragma once

#include <utility>

#include "qor/qor.h"

namespace qor {

// Holds one reference on an interface and releases it when it goes.
template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    // Takes over a reference the caller already holds.
    explicit ComPtr(T* adopted) : p_(adopted) {}
    ~ComPtr() { Reset(); }
    ComPtr(ComPtr&& other) noexcept : p_(other.Detach()) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != &other) Reset(other.Detach());
        return *this;
    }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;

    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

    // Releases what is held and offers the slot to a call that hands out a reference.
    T** Put() {
        Reset();
        return &p_;
    }
    void** PutVoid() { return reinterpret_cast<void**>(Put()); }

    // Releases what is held, then takes over adopted.
    void Reset(T* adopted = nullptr) {
        T* old = std::exchange(p_, adopted);
        if (old != nullptr) old->Release();
    }
    T* Detach() { return std::exchange(p_, nullptr); }

private:
    T* p_ = nullptr;
};

// A qor string made with an allocator, freed with the same allocator when the owner goes.
class QorString {
public:
    explicit QorString(IMalloc* allocator) : allocator_(allocator) {}
    ~QorString() { Reset(); }
    QorString(const QorString&) = delete;
    QorString& operator=(const QorString&) = delete;

    OLECHAR* Get() const { return text_; }
    explicit operator bool() const { return text_ != nullptr; }
    OLECHAR** Put() {
        Reset();
        return &text_;
    }
    void Reset() { QOR_FREE_STRING(allocator_, std::exchange(text_, nullptr)); }
    OLECHAR* Detach() { return std::exchange(text_, nullptr); }

private:
    IMalloc* allocator_;
    OLECHAR* text_ = nullptr;
};

// A qor string on the module's own heap, for text that never leaves the module.
class HeapQorString {
public:
    HeapQorString() = default;
    ~HeapQorString() { Reset(); }
    HeapQorString(const HeapQorString&) = delete;
    HeapQorString& operator=(const HeapQorString&) = delete;

    OLECHAR* Get() const { return text_; }
    OLECHAR** Put() {
        Reset();
        return &text_;
    }
    void Reset() { QOR_FREE_HEAP_STRING(std::exchange(text_, nullptr)); }

private:
    OLECHAR* text_ = nullptr;
};

}  // namespace qor
