#pragma once
// The status a process ends with when start-up cannot go on; the installer and the tests
// tell it apart from a crash and from a normal exit.

namespace marivane {

inline constexpr int kFatalExitStatus = 101;

}  // namespace marivane
