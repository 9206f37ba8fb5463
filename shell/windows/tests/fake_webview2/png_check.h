#pragma once
// Whether a body the page fetched is a PNG file a browser can show: decoded in full by libpng.
#include <string>

namespace fake_webview2 {

// Empty when `file` decodes; else what is wrong. `size` gets "W x H" of a good file.
std::string png_problem(const std::string& file, std::string* size = nullptr);

}  // namespace fake_webview2
