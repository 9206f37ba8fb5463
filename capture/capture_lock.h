#pragma once
#include "base/poisoned_lock.h"

namespace marivane {

// Serialises frame acquisition across threads. A fault that escapes a capture while the lock
// is held marks it broken for the rest of the process.
using CaptureLock = PoisonableMutex;

// The process-wide lock, created on first use.
CaptureLock& process_capture_lock();

}  // namespace marivane
