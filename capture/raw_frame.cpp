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
    size.width = std::max<std::uint32_t>(2, size.width & ~1u);
    size.height = std::max<std::uint32_t>(2, size.height & ~1u);
    return size;
}

Result<RawFrameReply> run_capture_raw(const CaptureContext& context, RawBufferPool& pool, PictureSize box,
                                      std::optional<std::uint32_t> since) {
    auto acquired = acquire_frame(context.lock, context.take, context.sleep);
    if (!acquired.ok()) return Error{acquired.error()};
    const ThreadFrame& taken = acquired.value();
    const auto serial = static_cast<std::uint32_t>(taken.serial);
    if (since && *since == serial) return RawFrameReply{};

    const CapturedFrame& frame = *taken.frame;
    const std::size_t length = frame.bytes.size();
    if (frame.width == 0 || frame.height == 0 || frame.width > UINT32_MAX || frame.height > UINT32_MAX)
        return Error{std::string(kImageBufferText)};
    const std::size_t pitch = length / frame.height;
    // The furthest byte any pixel needs is the red byte of the last pixel of the last row.
    std::size_t last_red = 0;
    if (frame.width - 1 > SIZE_MAX / 4 || __builtin_mul_overflow(frame.height - 1, pitch, &last_red) ||
        __builtin_add_overflow(last_red, (frame.width - 1) * 4 + 2, &last_red) || last_red >= length)
        return Error{std::string(kFrameEndedText)};
    const auto width = static_cast<std::uint32_t>(frame.width);
    const auto height = static_cast<std::uint32_t>(frame.height);
    const auto size = raw_picture_size(width, height, box);
    if (!size || !context.scaler) return Error{std::string(kImageBufferText)};

    const I420Layout layout = i420_layout(*size);
    auto bytes = pool.take(kRawHeaderBytes + layout.bytes);
    std::uint8_t* out = bytes->data();
    std::memcpy(out, kRawFrameTag.data(), kRawFrameTag.size());
    put_u32(out + 4, size->width);
    put_u32(out + 8, size->height);
    put_u32(out + 12, serial);
    context.scaler->scale_i420(frame.bytes.data(), length, pitch, width, height, *size, out + kRawHeaderBytes);
    return RawFrameReply{std::move(bytes)};
}

}  // namespace marivane
