#include "capture_command.h"

#include <thread>

#include "capture_pipeline.h"
#include "capturer_slot.h"

namespace marivane {

Result<std::vector<std::uint8_t>> capture_png(EncoderSettings settings, std::optional<PictureSize> box) {
    thread_local PngWriter writer;
    thread_local EncodingCache cache;
    thread_local FrameScaler scaler;
    const CaptureContext context{
        .lock = process_capture_lock(),
        // Screenshots show the whole desktop, live frames the primary monitor.
        .take = [settings] {
            return take_thread_frame(system_capture_platform(), settings == EncoderSettings::Screenshot
                                                                    ? CaptureScope::WholeDesktop
                                                                    : CaptureScope::PrimaryMonitor);
        },
        .sleep = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); },
        .writer = writer,
        .cache = cache,
        .scaler = &scaler,
    };
    return run_capture_png(context, settings, box);
}

}  // namespace marivane
