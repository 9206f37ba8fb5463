/*
 * Prints the failure to standard error and flushes it before the message box opens, because the
 * box blocks this thread until the user closes it.
 */
#include "fatal_box.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/windows/wide_text.h"

namespace marivane::win {

void fatal_stop_with_box(std::string_view message, std::string_view advice, std::source_location where) {
    // The precision bounds the print, since a string_view need not end in a null.
    std::fprintf(stderr, "%.*s at %s:%u\n", static_cast<int>(message.size()), message.data(), where.file_name(),
                 static_cast<unsigned>(where.line()));
    std::fflush(stderr);
    std::string text(message);
    if (!advice.empty()) text.append("\n\n").append(advice);
    MessageBoxW(nullptr, widen(text).c_str(), kFatalBoxTitle, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    // Other threads (the input tracker) are never joined: leave without running destructors.
    std::_Exit(kFatalExitStatus);
}

}  // namespace marivane::win
