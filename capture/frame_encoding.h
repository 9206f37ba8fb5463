#pragma once
// A captured BGRA frame to a PNG file of the frame's full size, alpha 255.
#include <cstdint>
#include <vector>

#include "base/result.h"
#include "captured_frame.h"
#include "encoder_settings.h"
#include "png_writer.h"

namespace marivane {

// The row pitch is bytes.size() / height; bytes past width * 4 in a row are skipped.
// Fails with the command's message texts.
Result<std::vector<std::uint8_t>> encode_frame(const CapturedFrame& frame, EncoderSettings settings, PngWriter& writer);

}  // namespace marivane
