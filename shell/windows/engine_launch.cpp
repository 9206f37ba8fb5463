// Before the engine starts: a release build removes the WebView2 loader's override variables
// (remote debugging, script-debugger pipe, another engine or profile folder). A test build keeps
// them, so that an end-to-end run can open the debugging port.
#include <iostream>

#include "shell/build_flavour.h"
#include "shell/engine_launch.h"
#include "shell/shell_texts.h"
#include "shell/engine_overrides.h"

namespace marivane::shell {
namespace {

std::vector<std::string>& arguments() {
    static std::vector<std::string> kept;
    return kept;
}

}  // namespace

void prepare_engine_launch(int argc, char** argv) {
    for (const auto& name : win::clear_engine_overrides(!is_test_build()))
        std::cerr << kShellTag << " ignoring " << name << " (not honoured by this build)\n";
    // WebView2 takes no switches from the host's command line; nothing else to strip.
    arguments().assign(argv, argv + argc);
}

const std::vector<std::string>& launch_arguments() { return arguments(); }

}  // namespace marivane::shell
