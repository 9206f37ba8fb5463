#pragma once

namespace marivane {

// Starts the input tracker, builds the shell with its plug-ins and the native command
// dispatcher, creates the application context and runs the shell until the window closes.
// Returns the exit status (0); every start-up failure ends the process with status 101.
int run_host();

}  // namespace marivane
