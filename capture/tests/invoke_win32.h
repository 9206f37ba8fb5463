#pragma once
// Test helpers: run the developer tool with one command while this thread keeps its windows
// answering, and pick the capture's diagnostic lines out of its standard error.
#include <windows.h>

#include <string>
#include <vector>

namespace marivane::testing {

bool under_wine();

struct Invoked {
    DWORD status = 0;
    std::string out;
    std::string err;
};

// `exe`: the tool's path; `command`: the command line after it.
Invoked invoke(const wchar_t* exe, const wchar_t* command);

// The "[ScreenCapture]" lines of `err`, in order.
std::vector<std::string> capture_lines(const std::string& err);

}  // namespace marivane::testing
