#pragma once
// Owns one COM reference: released when the holder is reset, reassigned or destroyed.
#include <unknwn.h>

#include <utility>

namespace marivane {

template <class T>
class ComRef {
public:
    ComRef() = default;
    // Takes over a reference the caller already owns (an out-parameter's, say).
    static ComRef adopt(T* p) {
        ComRef r;
        r.p_ = p;
        return r;
    }
    // Adds a reference of its own (for a borrowed pointer, such as an event's argument).
    static ComRef retain(T* p) {
        if (p) p->AddRef();
        return adopt(p);
    }

    ComRef(const ComRef& o) : p_(o.p_) {
        if (p_) p_->AddRef();
    }
    ComRef(ComRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ComRef& operator=(ComRef o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~ComRef() { reset(); }

    void reset() {
        if (p_) std::exchange(p_, nullptr)->Release();
    }
    // For out-parameters: releases what is held and hands out the slot.
    T** put() {
        reset();
        return &p_;
    }
    void** put_void() { return reinterpret_cast<void**>(put()); }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

}  // namespace marivane
