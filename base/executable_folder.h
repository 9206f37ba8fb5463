#pragma once
// The folder of the running executable: where the installer's log and the WebView2 loader sit.
#include <filesystem>

namespace marivane {

// Empty when it cannot be found.
std::filesystem::path executable_folder();

}  // namespace marivane
