#pragma once
// The whole capture command: wait for a frame under the lock, then convert and encode outside it.
#include <cstdint>
#include <optional>
#include <vector>

#include "base/result.h"
#include "encoder_settings.h"
#include "frame_acquisition.h"
#include "frame_scaler.h"
#include "png_writer.h"

namespace marivane {

// The last encoding for each setting, keyed by the frame it came from and the box it was fitted
// into: an unchanged screen is answered with it instead of encoding the same frame again.
struct EncodingCache {
    std::uint64_t serial[2] = {0, 0};
    std::optional<PictureSize> box[2];
    std::vector<std::uint8_t> png[2];
};

struct CaptureContext {
    CaptureLock& lock;
    FrameTaker take;
    Sleeper sleep;
    PngWriter& writer;
    EncodingCache& cache;
    FrameScaler* scaler = nullptr;  // needed only for fitted frames
};

// `box`: shrink the frame to fit it (scaled_size's rule); none gives the full-size frame.
Result<std::vector<std::uint8_t>> run_capture_png(const CaptureContext& context, EncoderSettings settings,
                                                  std::optional<PictureSize> box = std::nullopt);

}  // namespace marivane
