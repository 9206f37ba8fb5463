#pragma once
// Owns one COM reference; releases it when the owner goes.
#include <unknwn.h>

#include <utility>

namespace marivane::win {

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
    ~ComRef() {
        if (p_) p_->Release();
    }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For out-parameters: releases what is held and hands out the slot.
    T** put() {
        *this = ComRef();
        return &p_;
    }

private:
    T* p_ = nullptr;
};

// A string the engine allocated with CoTaskMemAlloc.
class CoTaskText {
public:
    CoTaskText() = default;
    CoTaskText(const CoTaskText&) = delete;
    CoTaskText& operator=(const CoTaskText&) = delete;
    ~CoTaskText() { CoTaskMemFree(p_); }
    wchar_t** put() {
        CoTaskMemFree(p_);
        p_ = nullptr;
        return &p_;
    }
    const wchar_t* get() const { return p_ ? p_ : L""; }
    bool empty() const { return !p_ || !*p_; }

private:
    wchar_t* p_ = nullptr;
};

}  // namespace marivane::win
