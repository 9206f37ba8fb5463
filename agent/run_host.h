#pragma once

namespace marivane {

// Ends at once with status 0 when another copy runs for this user (its window is brought to the
// front). Otherwise reports the installer's last outcome, starts the input tracker, builds the
// shell with its plug-ins and the native command dispatcher, creates the application context and
// runs the shell until the window closes.
// Returns the exit status (0); every start-up failure ends the process with status 101.
int run_host();

}  // namespace marivane
