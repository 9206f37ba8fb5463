#pragma once

namespace marivane::shell {

// Has the web view's window composed by the CPU instead of through OpenGL; called before the
// application object exists. Left alone when QT_QUICK_BACKEND names a back end of its own.
void compose_window_in_software();

}  // namespace marivane::shell
