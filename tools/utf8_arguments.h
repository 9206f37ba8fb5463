#pragma once
#include <string>
#include <vector>

namespace marivane {

// The program's command-line arguments as UTF-8 (on Windows read from the wide command line,
// since argv there is in the ANSI code page and loses other characters).
std::vector<std::string> utf8_arguments(int argc, char** argv);

}  // namespace marivane
