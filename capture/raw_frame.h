#pragma once
// Live frames as raw I420 pictures for the page's video track, made in the scaler's pass, with
// no image file in between. Two kinds of reply, all numbers little-endian 32-bit:
// - a whole picture: the tag "I420", width, height and the frame's serial (16 bytes), then the
//   Y, U and V planes (i420_layout of the picture's size);
// - an update of the picture the page has: the tag "I42D", width, height, serial, the serial of
//   the picture it updates and the number of bands (24 bytes); each band's first row and row
//   count (both even, rows of the picture); then for each band its Y rows, then its U rows and
//   its V rows (half as many each). Rows outside the bands are as they were.
// A call naming the serial of the frame the page already has is answered "unchanged" at once:
// nothing is copied, scaled or converted. A call naming the one before it gets an update with
// only the bands whose screen rows changed, and only those are scaled and converted.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/result.h"
#include "capture_pipeline.h"
#include "frame_scaler.h"
#include "scaled_size.h"

namespace marivane {

inline constexpr std::array<std::uint8_t, 4> kRawFrameTag = {'I', '4', '2', '0'};
inline constexpr std::array<std::uint8_t, 4> kRawUpdateTag = {'I', '4', '2', 'D'};
inline constexpr std::size_t kRawHeaderBytes = 16;
inline constexpr std::size_t kRawUpdateHeaderBytes = 24;
// Picture rows compared and remade together (even, for the chroma row pairs).
inline constexpr std::uint32_t kRawBandRows = 16;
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

// Picture rows [first, first + rows).
struct RawBand {
    std::uint32_t first = 0;
    std::uint32_t rows = 0;
    bool operator==(const RawBand&) const = default;
};

// The picture last made for the page, and the screen it was made from, so that the next
// frame remakes only the bands whose screen rows differ.
class LivePicture {
public:
    // Makes the picture of `size` from a screen frame (its bytes: `height` rows of `pitch`
    // bytes, as FrameScaler takes them) with serial `serial`, and keeps the frame (a reference,
    // not a copy: the capturer slot fills another buffer while this one is held). Returns the
    // bands that changed, merged where they touch; every band when the sizes changed or nothing
    // was made before.
    const std::vector<RawBand>& update(FrameScaler& scaler, std::shared_ptr<const CapturedFrame> frame,
                                       std::size_t pitch, std::uint32_t width, std::uint32_t height,
                                       PictureSize size, std::uint32_t serial);
    // Whether a picture is held, and its serial and the one before it (whose picture the last
    // update's bands turn into this one).
    bool holds() const { return source_ != nullptr; }
    std::uint32_t serial() const { return serial_; }
    std::optional<std::uint32_t> previous_serial() const { return previous_; }
    PictureSize size() const { return size_; }
    const std::vector<std::uint8_t>& planes() const { return planes_; }
    const std::vector<RawBand>& changed() const { return changed_; }
    // Forgets everything: the next update remakes the whole picture.
    void clear();

private:
    std::uint32_t serial_ = 0;
    std::optional<std::uint32_t> previous_;
    PictureSize size_{};
    std::uint32_t source_width_ = 0, source_height_ = 0;
    BoxTaps rows_;
    std::shared_ptr<const CapturedFrame> source_;  // the screen the picture shows
    std::size_t source_pitch_ = 0;
    std::vector<std::uint8_t> planes_;  // the picture, i420_layout(size_)
    std::vector<RawBand> changed_;
};

// Null bytes: unchanged since the frame `since` named.
struct RawFrameReply {
    RawBytes bytes;
};

Result<RawFrameReply> run_capture_raw(const CaptureContext& context, LivePicture& picture, RawBufferPool& pool,
                                      PictureSize box, std::optional<std::uint32_t> since);

}  // namespace marivane
