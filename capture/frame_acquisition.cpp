#include "frame_acquisition.h"

#include <string>

#include "../sensing/input_tracker.h"
#include "capture_texts.h"

namespace marivane {

CaptureLock& process_capture_lock() {
    static CaptureLock lock;
    return lock;
}

Result<ThreadFrame> acquire_frame(CaptureLock& lock, const FrameTaker& take, const Sleeper& sleep) {
    std::lock_guard guard(lock.mutex);
    if (lock.poisoned) return Error{std::string(kFailedToLockCapturePrefix) + kPoisonedLockText};
    try {
        for (int attempt = 0; attempt < kFrameAttempts; ++attempt) {
            auto outcome = take();
            if (auto* frame = std::get_if<ThreadFrame>(&outcome)) return std::move(*frame);
            if (auto* failed = std::get_if<OpeningFailed>(&outcome)) return Error{std::move(failed->message)};
            sleep(kFrameAttemptPause);
        }
    } catch (...) {
        lock.poisoned = true;
        throw;
    }
    return Error{std::string(kFrameTimeoutText)};
}

}  // namespace marivane
