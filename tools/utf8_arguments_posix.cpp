#include "utf8_arguments.h"

namespace marivane {

std::vector<std::string> utf8_arguments(int argc, char** argv) { return {argv, argv + argc}; }

}  // namespace marivane
