#pragma once
// COM ownership helpers of the WebView2 shell.
#include <objbase.h>

#include "base/windows/com_ref.h"

namespace marivane::win {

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
