#include "frame_scaler.h"

#include <algorithm>
#include <cstring>

namespace marivane {

BoxTaps box_taps(std::uint32_t source, std::uint32_t target) {
    BoxTaps taps;
    // Output pixel i covers source [i * source / target, (i + 1) * source / target), measured in
    // units of 1 / target so the bounds are exact integers.
    const std::uint64_t span = source;  // source pixels per output pixel, times target
    taps.max_count = static_cast<std::uint32_t>((span + target - 1) / target) + 1;
    taps.first.resize(target);
    taps.count.resize(target);
    taps.weights.assign(std::size_t{target} * taps.max_count, 0);
    for (std::uint32_t i = 0; i < target; ++i) {
        const std::uint64_t begin = std::uint64_t{i} * source;  // in 1/target units
        const std::uint64_t end = begin + span;
        const std::uint32_t first = static_cast<std::uint32_t>(begin / target);
        const std::uint32_t last = static_cast<std::uint32_t>((end - 1) / target);
        const std::uint32_t count = last - first + 1;
        std::uint16_t* w = &taps.weights[std::size_t{i} * taps.max_count];
        // Each weight is the difference of rounded running totals, so they sum to kScaleOne
        // exactly (a flat colour stays flat) and none goes negative.
        auto total_to = [&](std::uint64_t at) { return static_cast<std::uint32_t>(((at - begin) * kScaleOne + span / 2) / span); };
        for (std::uint32_t k = 0; k < count; ++k) {
            const std::uint64_t lo = std::max<std::uint64_t>(begin, std::uint64_t{first + k} * target);
            const std::uint64_t hi = std::min<std::uint64_t>(end, std::uint64_t{first + k + 1} * target);
            w[k] = static_cast<std::uint16_t>(total_to(hi) - total_to(lo));
        }
        taps.first[i] = first;
        taps.count[i] = count;
    }
    return taps;
}

void FrameScaler::filter_row(const std::uint8_t* bgra, std::uint32_t* out) const {
    const std::uint32_t stride = columns_.max_count;
    for (std::uint32_t x = 0; x < size_.width; ++x, out += 3) {
        const std::uint8_t* src = bgra + std::size_t{columns_.first[x]} * 4;
        const std::uint16_t* w = &columns_.weights[std::size_t{x} * stride];
        std::uint32_t b = 0, g = 0, r = 0;
        for (std::uint32_t k = 0; k < columns_.count[x]; ++k, src += 4) {
            b += w[k] * src[0];
            g += w[k] * src[1];
            r += w[k] * src[2];
        }
        // RGB order from here on.
        out[0] = r;
        out[1] = g;
        out[2] = b;
    }
}

const std::vector<std::uint8_t>& FrameScaler::scale(const std::uint8_t* bgra, std::size_t length, std::size_t pitch,
                                                    std::uint32_t width, std::uint32_t height, PictureSize size) {
    if (width != source_width_ || height != source_height_ || !(size == size_)) {
        columns_ = box_taps(width, size.width);
        rows_ = box_taps(height, size.height);
        source_width_ = width;
        source_height_ = height;
        size_ = size;
    }
    const std::size_t line = std::size_t{size.width} * 3;
    lines_.resize(line * rows_.max_count);
    line_rows_.assign(rows_.max_count, -1);
    rgb_.resize(line * size.height);
    sum_.resize(line);
    const std::size_t row_bytes = std::size_t{width} * 4;

    auto source_row = [&](std::uint32_t y) -> const std::uint32_t* {
        const std::size_t slot = y % rows_.max_count;
        std::uint32_t* filtered = &lines_[slot * line];
        if (line_rows_[slot] != y) {
            const std::size_t start = std::size_t{y} * pitch;
            const std::uint8_t* row = bgra + start;
            if (start + row_bytes > length) {
                padded_.assign(row_bytes, 0);
                std::memcpy(padded_.data(), row, length - start);
                row = padded_.data();
            }
            filter_row(row, filtered);
            line_rows_[slot] = y;
        }
        return filtered;
    };

    for (std::uint32_t y = 0; y < size.height; ++y) {
        const std::uint16_t* w = &rows_.weights[std::size_t{y} * rows_.max_count];
        std::fill(sum_.begin(), sum_.end(), kScaleOne * kScaleOne / 2);
        for (std::uint32_t k = 0; k < rows_.count[y]; ++k) {
            const std::uint32_t* src = source_row(rows_.first[y] + k);
            const std::uint32_t weight = w[k];
            // Each filtered value is at most 255 * kScaleOne; weighted by at most kScaleOne the
            // sum stays below 2^32.
            for (std::size_t i = 0; i < line; ++i) sum_[i] += weight * src[i];
        }
        std::uint8_t* out = &rgb_[std::size_t{y} * line];
        for (std::size_t i = 0; i < line; ++i) out[i] = static_cast<std::uint8_t>(sum_[i] >> 24);
    }
    return rgb_;
}

}  // namespace marivane
