#pragma once
// Writes 8-bit RGB PNG files (colour type 2: captured pixels are opaque, so an alpha channel would
// only hold 255s for the deflater to pay for): signature, IHDR, the image data deflated with
// libdeflate (zlib format), IEND. Keeps its compressors and scanline buffers between calls.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/result.h"
#include "encoder_settings.h"

namespace marivane {

// Writes row y's RGB pixels (width * 3 bytes) to dst.
using PngRowSource = std::function<void(std::uint32_t y, std::uint8_t* dst)>;

class PngWriter {
public:
    PngWriter();
    ~PngWriter();
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;

    // Screenshot: deflate level 6, adaptive row filters. LiveFrame: level 1, filter type 0.
    // Fails with the encoder's own error text.
    Result<std::vector<std::uint8_t>> encode(std::uint32_t width, std::uint32_t height, EncoderSettings settings,
                                             const PngRowSource& rows);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace marivane
