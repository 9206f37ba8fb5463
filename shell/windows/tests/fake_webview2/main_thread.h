#pragma once
// Work the stand-in does later on the host's UI thread: a message-only window created there, whose
// messages the host's own loop dispatches. Completion handlers and events always run this way,
// never inside the call that caused them, as with the real runtime.
#include <functional>

namespace fake_webview2 {

// Creates the window; call on the UI thread before anything is posted.
void start_main_thread_queue();
// Destroys the window and drops what is still queued (at unload, on the UI thread).
void stop_main_thread_queue();
void post(std::function<void()> task);
// Runs `task` after `ms` milliseconds, from the same loop.
void post_after(unsigned ms, std::function<void()> task);

}  // namespace fake_webview2
