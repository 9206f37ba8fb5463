#include <windows.h>
#include <shellapi.h>

#include "base/windows/wide_text.h"
#include "utf8_arguments.h"

namespace marivane {

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return {argv, argv + argc};
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i) args.push_back(win::narrow(wide[i]));
    LocalFree(wide);
    return args;
}

}  // namespace marivane
