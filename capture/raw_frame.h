#pragma once
// Live frames as raw I420 pictures for the page's video track, made in the scaler's pass, with
// no image file in between. The bytes: a 16-byte header — the tag "I420", then width, height
// and the frame's serial as little-endian 32-bit numbers — followed by the Y, U and V planes
// (i420_layout of the picture's size). A call naming the serial of the frame the page already
// has is answered "unchanged" at once: nothing is copied, scaled or converted.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/result.h"
#include "capture_pipeline.h"
#include "scaled_size.h"

namespace marivane {

inline constexpr std::array<std::uint8_t, 4> kRawFrameTag = {'I', '4', '2', '0'};
inline constexpr std::size_t kRawHeaderBytes = 16;
// Buffers a caller may hold at once (the Windows frame store keeps up to four waiting, the
// Linux transport one being sent); beyond that a fresh buffer is made and not kept.
inline constexpr std::size_t kRawPoolBuffers = 6;

using RawBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// Reuses the frame buffers nobody holds any more, so a running view allocates none.
class RawBufferPool {
public:
    // A buffer of `size` bytes (contents unspecified), from the pool when one is free.
    std::shared_ptr<std::vector<std::uint8_t>> take(std::size_t size);
    // Drops every kept buffer (between views).
    void clear() { buffers_.clear(); }
    std::size_t kept() const { return buffers_.size(); }

private:
    std::vector<std::shared_ptr<std::vector<std::uint8_t>>> buffers_;
};

// The picture's size for a frame of width x height fitted to `box`: scaled_size's rule, each
// side then made even (I420 pairs rows and columns), at least 2. Nothing when a side of the
// frame is below 2.
std::optional<PictureSize> raw_picture_size(std::uint32_t width, std::uint32_t height, PictureSize box);

// Null bytes: unchanged since the frame `since` named.
struct RawFrameReply {
    RawBytes bytes;
};

Result<RawFrameReply> run_capture_raw(const CaptureContext& context, RawBufferPool& pool, PictureSize box,
                                      std::optional<std::uint32_t> since);

}  // namespace marivane
