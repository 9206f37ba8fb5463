/*
 * Acquires a frame, then answers with the cached PNG or encodes a new one and caches it.
 */
#include "capture_pipeline.h"

#include "frame_encoding.h"

namespace marivane {

Result<std::vector<std::uint8_t>> run_capture_png(const CaptureContext& context, EncoderSettings settings,
                                                  std::optional<PictureSize> box) {
    auto acquired = acquire_frame(context.lock, context.take, context.sleep);
    if (!acquired.ok()) return Error{acquired.error()};
    const ThreadFrame& frame = acquired.value();

    const int slot = settings == EncoderSettings::Screenshot ? 0 : 1;
    // Both serial and box must match. Frame serials start at 1, so the initial 0 matches no frame.
    if (context.cache.serial[slot] == frame.serial && context.cache.box[slot] == box) return context.cache.png[slot];
    auto png = encode_frame(*frame.frame, settings, context.writer, box, context.scaler);
    // A failed encoding leaves the previous entry intact.
    if (png.ok()) {
        context.cache.serial[slot] = frame.serial;
        context.cache.box[slot] = box;
        context.cache.png[slot] = png.value();
    }
    return png;
}

}  // namespace marivane
