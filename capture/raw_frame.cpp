/*
 * Answers a request for a live frame with a whole I420 picture, an update holding just the changed
 * bands, or no bytes when the caller already has the frame. run_capture_raw acquires the frame,
 * checks that its buffer covers the claimed size, lets LivePicture compare it with the frame kept
 * from last time and rescale the differing bands, and then writes the result into a pooled buffer.
 * LivePicture and the pool carry state from call to call, and an update fits only a caller that
 * holds the picture made just before.
 */
#include "raw_frame.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "capture_texts.h"

namespace marivane {
namespace {

void put_u32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

std::shared_ptr<std::vector<std::uint8_t>> RawBufferPool::take(std::size_t size) {
    for (auto& buffer : buffers_) {
        // Only this pool holds it: whoever it was handed to is done with it.
        if (buffer.use_count() == 1) {
            // Old contents stay in place, so callers must write all `size` bytes; both reply
            // builders do.
            buffer->resize(size);
            return buffer;
        }
    }
    auto buffer = std::make_shared<std::vector<std::uint8_t>>(size);
    if (buffers_.size() < kRawPoolBuffers) buffers_.push_back(buffer);
    return buffer;
}

std::optional<PictureSize> raw_picture_size(std::uint32_t width, std::uint32_t height, PictureSize box) {
    if (width < 2 || height < 2) return std::nullopt;
    PictureSize size = scaled_size(width, height, box);
    // Clearing the low bit rounds down to even and can give 0, so 2 is the floor: 4000 x 3 in a
    // box of 1280 x 720 scales to 1280 x 1, and the height goes from 1 to 0 to 2.
    size.width = std::max<std::uint32_t>(2, size.width & ~1u);
    size.height = std::max<std::uint32_t>(2, size.height & ~1u);
    return size;
}

void LivePicture::clear() {
    previous_.reset();
    changed_.clear();
    // A null source_ makes the next update treat its frame as fresh, so the old size and serial
    // need no reset.
    source_.reset();
    planes_ = {};
}

const std::vector<RawBand>& LivePicture::update(FrameScaler& scaler, std::shared_ptr<const CapturedFrame> frame,
                                                std::size_t pitch, std::uint32_t width, std::uint32_t height,
                                                PictureSize size, std::uint32_t serial) {
    const std::uint8_t* bgra = frame->bytes.data();
    const std::size_t length = frame->bytes.size();
    // A changed pitch or length also forces a full remake, since the comparison below reads both
    // frames at the same offsets.
    const bool fresh = !source_ || width != source_width_ || height != source_height_ ||
                       !(size == size_) || pitch != source_pitch_ || length != source_->bytes.size();
    if (fresh) {
        rows_ = box_taps(height, size.height);
        planes_.assign(i420_layout(size).bytes, 0);
        source_width_ = width;
        source_height_ = height;
        source_pitch_ = pitch;
        size_ = size;
    }
    // The last row may lack its last pixel's fourth byte (the caller has checked the rest).
    const std::size_t row_bytes = std::size_t{width} * 4;
    auto row_length = [&](std::uint32_t y) { return std::min(row_bytes, length - std::size_t{y} * pitch); };
    // The screen rows a band of the picture is made from.
    auto source_rows = [&](std::uint32_t first, std::uint32_t end) {
        return std::pair{rows_.first[first], rows_.first[end - 1] + rows_.count[end - 1]};
    };

    changed_.clear();
    const std::uint8_t* before = fresh ? nullptr : source_->bytes.data();
    for (std::uint32_t first = 0; first < size.height; first += kRawBandRows) {
        const std::uint32_t end = std::min(first + kRawBandRows, size.height);
        bool differs = fresh;
        const auto [from, to] = source_rows(first, end);
        for (std::uint32_t y = from; !differs && y < to; ++y) {
            const std::size_t at = std::size_t{y} * pitch;
            differs = std::memcmp(bgra + at, before + at, row_length(y)) != 0;
        }
        if (!differs) continue;
        // Bands come in ascending order, so looking at the last one is enough to merge: changes in
        // rows 0-15 and 16-31 become {0, 32}.
        if (!changed_.empty() && changed_.back().first + changed_.back().rows == first)
            changed_.back().rows += end - first;
        else
            changed_.push_back({first, end - first});
    }
    for (const RawBand& band : changed_)
        scaler.scale_i420_rows(bgra, length, pitch, width, height, size, band.first, band.first + band.rows,
                               planes_.data());
    source_ = std::move(frame);
    // Reads serial_ before the next line overwrites it. After a full remake there is no previous
    // serial, which makes run_capture_raw send the whole picture.
    previous_ = fresh ? std::nullopt : std::optional{serial_};
    serial_ = serial;
    return changed_;
}

namespace {

RawBytes whole_picture(const LivePicture& picture, RawBufferPool& pool) {
    const auto& planes = picture.planes();
    auto bytes = pool.take(kRawHeaderBytes + planes.size());
    std::uint8_t* out = bytes->data();
    std::memcpy(out, kRawFrameTag.data(), kRawFrameTag.size());
    put_u32(out + 4, picture.size().width);
    put_u32(out + 8, picture.size().height);
    put_u32(out + 12, picture.serial());
    std::memcpy(out + kRawHeaderBytes, planes.data(), planes.size());
    return bytes;
}

RawBytes picture_update(const LivePicture& picture, RawBufferPool& pool) {
    const I420Layout layout = i420_layout(picture.size());
    const auto& bands = picture.changed();
    std::size_t size = kRawUpdateHeaderBytes + bands.size() * 8;
    // U and V each have rows / 2 rows of chroma_stride bytes, together rows * chroma_stride. Bands
    // start at multiples of 16 and the height is even, so the halving is exact.
    for (const RawBand& band : bands) size += band.rows * (layout.y_stride + layout.chroma_stride);
    auto bytes = pool.take(size);
    std::uint8_t* out = bytes->data();
    std::memcpy(out, kRawUpdateTag.data(), kRawUpdateTag.size());
    put_u32(out + 4, picture.size().width);
    put_u32(out + 8, picture.size().height);
    put_u32(out + 12, picture.serial());
    // Needs a previous serial; run_capture_raw gets here only when it equals `since`.
    put_u32(out + 16, *picture.previous_serial());
    put_u32(out + 20, static_cast<std::uint32_t>(bands.size()));
    out += kRawUpdateHeaderBytes;
    for (const RawBand& band : bands) {
        put_u32(out, band.first);
        put_u32(out + 4, band.rows);
        out += 8;
    }
    const std::uint8_t* planes = picture.planes().data();
    auto copy_rows = [&](std::size_t offset, std::size_t stride, std::size_t first, std::size_t rows) {
        std::memcpy(out, planes + offset + first * stride, rows * stride);
        out += rows * stride;
    };
    for (const RawBand& band : bands) {
        copy_rows(0, layout.y_stride, band.first, band.rows);
        copy_rows(layout.u_offset, layout.chroma_stride, band.first / 2, band.rows / 2);
        copy_rows(layout.v_offset, layout.chroma_stride, band.first / 2, band.rows / 2);
    }
    return bytes;
}

}  // namespace

Result<RawFrameReply> run_capture_raw(const CaptureContext& context, LivePicture& picture, RawBufferPool& pool,
                                      PictureSize box, std::optional<std::uint32_t> since) {
    auto acquired = acquire_frame(context.lock, context.take, context.sleep);
    if (!acquired.ok()) return Error{acquired.error()};
    const ThreadFrame& taken = acquired.value();
    const auto serial = static_cast<std::uint32_t>(taken.serial);
    if (since && *since == serial) return RawFrameReply{};

    const CapturedFrame& frame = *taken.frame;
    const std::size_t length = frame.bytes.size();
    if (frame.width == 0 || frame.height == 0 || frame.width > UINT32_MAX || frame.height > UINT32_MAX)
        return Error{std::string(kImageBufferText)};
    // The pitch is derived from the buffer, so padding at row ends is allowed: 144 bytes in 6 rows
    // give 24.
    const std::size_t pitch = length / frame.height;
    // The furthest byte any pixel needs is the red byte of the last pixel of the last row.
    std::size_t last_red = 0;
    // For 4 x 2 pixels in 32 bytes the pitch is 16 and last_red is 16 + 12 + 2 = 30, which fits.
    // The overflow checks keep a huge claimed size from wrapping round into range.
    if (frame.width - 1 > SIZE_MAX / 4 || __builtin_mul_overflow(frame.height - 1, pitch, &last_red) ||
        __builtin_add_overflow(last_red, (frame.width - 1) * 4 + 2, &last_red) || last_red >= length)
        return Error{std::string(kFrameEndedText)};
    const auto width = static_cast<std::uint32_t>(frame.width);
    const auto height = static_cast<std::uint32_t>(frame.height);
    const auto size = raw_picture_size(width, height, box);
    if (!size || !context.scaler) return Error{std::string(kImageBufferText)};

    // A frame already made into the picture (another caller's since) is not made again.
    if (!picture.holds() || picture.serial() != serial || !(picture.size() == *size))
        picture.update(*context.scaler, taken.frame, pitch, width, height, *size, serial);
    // After a full remake previous_serial is empty and cannot match. A caller two or more pictures
    // behind also falls through to the whole picture.
    if (since && picture.previous_serial() == since) return RawFrameReply{picture_update(picture, pool)};
    return RawFrameReply{whole_picture(picture, pool)};
}

}  // namespace marivane
