#pragma once
#include <cstdint>
#include <vector>

#include "base/result.h"
#include "encoder_settings.h"

namespace marivane {

// Takes one frame of the first display and encodes it as a PNG file.
Result<std::vector<std::uint8_t>> capture_png(EncoderSettings settings);

}  // namespace marivane
