#pragma once
// A captured BGRA frame to an RGB PNG file (every captured pixel is opaque: the source's fourth
// byte is never read): of the frame's full size, or shrunk to fit `box`
// (scaled_size's rule) when a box and a scaler are given.
#include <cstdint>
#include <optional>
#include <vector>

#include "base/result.h"
#include "captured_frame.h"
#include "encoder_settings.h"
#include "frame_scaler.h"
#include "png_writer.h"

namespace marivane {

// The row pitch is bytes.size() / height; bytes past width * 4 in a row are skipped.
// Fails with the command's message texts.
Result<std::vector<std::uint8_t>> encode_frame(const CapturedFrame& frame, EncoderSettings settings, PngWriter& writer,
                                               std::optional<PictureSize> box = std::nullopt,
                                               FrameScaler* scaler = nullptr);

}  // namespace marivane
