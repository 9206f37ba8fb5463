#pragma once
#include <mutex>

namespace marivane {

// Serialises frame acquisition across threads. A fault that escapes a capture while the lock
// is held marks it broken for the rest of the process.
struct CaptureLock {
    std::mutex mutex;
    bool poisoned = false;  // guarded by mutex
};

// The process-wide lock, created on first use.
CaptureLock& process_capture_lock();

}  // namespace marivane
