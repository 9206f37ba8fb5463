#pragma once
// Prepares the process before the web engine starts: the engine's own debugging switches are
// taken out of the environment and the arguments (a test build keeps the port, on loopback).
// Implemented by the engine backend; call it first thing in main().
#include <string>
#include <vector>

namespace marivane::shell {

void prepare_engine_launch(int argc, char** argv);

// The arguments the engine and its toolkit get, after prepare_engine_launch().
const std::vector<std::string>& launch_arguments();

}  // namespace marivane::shell
