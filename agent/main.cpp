// The agent's process entry.
#include "shell/engine_launch.h"
#include "run_host.h"

int main(int argc, char** argv) {
    // Before anything can start the web engine.
    marivane::shell::prepare_engine_launch(argc, argv);
    return marivane::run_host();
}
