#include <windows.h>

#include <string>

#include "agent/startup_failure.h"
#include "base/windows/wide_text.h"

namespace marivane {

namespace {
constexpr wchar_t kStartupFailureTitle[] = L"Marivane Desktop Agent";
}  // namespace

void show_startup_failure(std::string_view message, std::string_view advice) {
    std::string text(message);
    if (!advice.empty()) text.append("\n\n").append(advice);
    MessageBoxW(nullptr, win::widen(text).c_str(), kStartupFailureTitle, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace marivane
