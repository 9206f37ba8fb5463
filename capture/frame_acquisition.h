#pragma once
// Waiting for a frame: up to 40 attempts, 8 ms apart, under the capture lock.
#include <chrono>
#include <functional>

#include "base/result.h"
#include "base/poisoned_lock.h"
#include "capturer_slot.h"

namespace marivane {

// Serialises frame acquisition across threads. A fault that escapes a capture while the lock
// is held marks it broken for the rest of the process.
using CaptureLock = PoisonableMutex;

// The process-wide lock, created on first use.
CaptureLock& process_capture_lock();

inline constexpr int kFrameAttempts = 40;
inline constexpr std::chrono::milliseconds kFrameAttemptPause{8};

using FrameTaker = std::function<TakeOutcome()>;
using Sleeper = std::function<void(std::chrono::milliseconds)>;

// Takes the lock (waiting as long as needed), asks `take` until it hands out a frame, fails,
// or the attempts run out, and releases the lock before returning.
Result<ThreadFrame> acquire_frame(CaptureLock& lock, const FrameTaker& take, const Sleeper& sleep);

}  // namespace marivane
