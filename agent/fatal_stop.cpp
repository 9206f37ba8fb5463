#include "fatal_stop.h"

#include <cstdlib>
#include <iostream>

namespace marivane {

void fatal_stop(std::string_view message, std::source_location where) {
    std::cerr << message << " at " << where.file_name() << ':' << where.line() << std::endl;
    std::exit(kFatalExitStatus);
}

}  // namespace marivane
