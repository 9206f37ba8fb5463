#pragma once
// The whole capture command: wait for a frame under the lock, then convert and encode outside it.
#include <cstdint>
#include <vector>

#include "base/result.h"
#include "encoder_settings.h"
#include "frame_acquisition.h"
#include "png_writer.h"

namespace marivane {

// The last encoding for each setting, keyed by the frame it came from: an unchanged screen is
// answered with it instead of encoding the same frame again.
struct EncodingCache {
    std::uint64_t serial[2] = {0, 0};
    std::vector<std::uint8_t> png[2];
};

struct CaptureContext {
    CaptureLock& lock;
    FrameTaker take;
    Sleeper sleep;
    PngWriter& writer;
    EncodingCache& cache;
};

Result<std::vector<std::uint8_t>> run_capture_png(const CaptureContext& context, EncoderSettings settings);

}  // namespace marivane
