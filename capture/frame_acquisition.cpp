#include "frame_acquisition.h"

#include <string>

#include "capture_texts.h"

namespace marivane {

CaptureLock& process_capture_lock() {
    static CaptureLock lock;
    return lock;
}

Result<ThreadFrame> acquire_frame(CaptureLock& lock, const FrameTaker& take, const Sleeper& sleep) {
    return lock.run_locked(
        [&]() -> Result<ThreadFrame> {
            for (int attempt = 0; attempt < kFrameAttempts; ++attempt) {
                auto outcome = take();
                if (auto* frame = std::get_if<ThreadFrame>(&outcome)) return std::move(*frame);
                if (auto* failed = std::get_if<OpeningFailed>(&outcome)) return Error{std::move(failed->message)};
                sleep(kFrameAttemptPause);
            }
            return Error{std::string(kFrameTimeoutText)};
        },
        kFailedToLockCapturePrefix);
}

}  // namespace marivane
