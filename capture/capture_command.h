#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/result.h"
#include "encoder_settings.h"
#include "scaled_size.h"

namespace marivane {

// Takes one frame and encodes it as a PNG file, shrunk to fit `box` when given: with the
// screenshot settings, of the whole desktop (every monitor at its place); with the live-frame
// settings, of the primary monitor.
Result<std::vector<std::uint8_t>> capture_png(EncoderSettings settings, std::optional<PictureSize> box = std::nullopt);

// Takes one frame of the first display as a raw I420 picture fitted to `box` (raw_frame.h);
// null when the frame is still the one whose serial is `since`.
Result<std::shared_ptr<const std::vector<std::uint8_t>>> capture_live_raw(PictureSize box,
                                                                          std::optional<std::uint32_t> since);
// Lets go of what raw live frames keep between calls (the kept picture and the screen it was
// made from, the frame buffers, the primary monitor's capturers): the view has ended. The next
// call starts again with a whole picture.
void release_live_raw();

}  // namespace marivane
