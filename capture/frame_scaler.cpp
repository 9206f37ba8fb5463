#include "frame_scaler.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace {

// The horizontal pass's sums (at most 255 * kScaleOne) are kept in 16-bit lanes as
// (sum + 16) >> 5, at most 32640; the vertical pass's sums (at most 4096 * 32640) fit 32 bits,
// and >> 19 brings them back to 0..255. A flat colour stays exact through both passes.
constexpr int kRowShift = 5;
constexpr std::int32_t kRowRound = 1 << (kRowShift - 1);
constexpr int kColumnShift = 24 - kRowShift;
constexpr std::int32_t kColumnRound = 1 << (kColumnShift - 1);

#if defined(__SSE2__)
// Two 16-bit weights side by side in every 32-bit lane, for _mm_madd_epi16.
inline __m128i weight_pair(std::uint16_t first, std::uint16_t second) {
    return _mm_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(second) << 16 | first));
}
#endif

}  // namespace

void FrameScaler::filter_row(const std::uint8_t* bgra, std::int16_t* out) const {
    const std::uint32_t stride = columns_.max_count;
    std::uint32_t x = 0;
#if defined(__SSE2__)
    // Taps are read two pixels at a time; an odd count's last pair gets weight 0 for its second
    // pixel, which only has to lie inside the row.
    const __m128i zero = _mm_setzero_si128();
    const __m128i round = _mm_set1_epi32(kRowRound);
    const __m128i no_alpha = _mm_set_epi32(0, -1, -1, -1);
    for (; x < size_.width; ++x) {
        const std::uint32_t pairs = (columns_.count[x] + 1) / 2;
        if (columns_.first[x] + 2 * pairs > source_width_) break;
        const std::uint8_t* src = bgra + std::size_t{columns_.first[x]} * 4;
        const std::uint16_t* w = &columns_.weights[std::size_t{x} * stride];
        __m128i sum = round;
        for (std::uint32_t j = 0; j < pairs; ++j, src += 8) {
            std::int32_t a, b;
            std::memcpy(&a, src, 4);
            std::memcpy(&b, src + 4, 4);
            // b0 b1 g0 g1 r0 r1 x0 x1 as 16-bit lanes, times w0 w1 pairwise and added.
            const __m128i both = _mm_unpacklo_epi8(_mm_unpacklo_epi8(_mm_cvtsi32_si128(a), _mm_cvtsi32_si128(b)), zero);
            const std::uint16_t second = 2 * j + 1 < stride ? w[2 * j + 1] : 0;
            sum = _mm_add_epi32(sum, _mm_madd_epi16(both, weight_pair(w[2 * j], second)));
        }
        // (b, g, r, x) -> (r, g, b, 0), shifted into 16-bit lanes.
        sum = _mm_and_si128(_mm_shuffle_epi32(_mm_srai_epi32(sum, kRowShift), _MM_SHUFFLE(3, 0, 1, 2)), no_alpha);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + std::size_t{x} * 4), _mm_packs_epi32(sum, sum));
    }
#endif
    for (; x < size_.width; ++x) {
        const std::uint8_t* src = bgra + std::size_t{columns_.first[x]} * 4;
        const std::uint16_t* w = &columns_.weights[std::size_t{x} * stride];
        std::int32_t b = kRowRound, g = kRowRound, r = kRowRound;
        for (std::uint32_t k = 0; k < columns_.count[x]; ++k, src += 4) {
            b += w[k] * src[0];
            g += w[k] * src[1];
            r += w[k] * src[2];
        }
        std::int16_t* o = out + std::size_t{x} * 4;
        o[0] = static_cast<std::int16_t>(r >> kRowShift);
        o[1] = static_cast<std::int16_t>(g >> kRowShift);
        o[2] = static_cast<std::int16_t>(b >> kRowShift);
        o[3] = 0;
    }
}

void FrameScaler::scale_rows(const std::uint8_t* bgra, std::size_t length, std::size_t pitch, std::uint32_t width,
                             std::uint32_t height, PictureSize size, std::uint32_t first_row, std::uint32_t end_row,
                             const RowSink& sink) {
    if (width != source_width_ || height != source_height_ || !(size == size_)) {
        columns_ = box_taps(width, size.width);
        rows_ = box_taps(height, size.height);
        source_width_ = width;
        source_height_ = height;
        size_ = size;
    }
    const std::size_t line = std::size_t{size.width} * 4;
    lines_.resize(line * rows_.max_count);
    line_rows_.assign(rows_.max_count, -1);
    row_rgbx_.resize(line);
    sum_.resize(line);
    const std::size_t row_bytes = std::size_t{width} * 4;

    auto source_row = [&](std::uint32_t y) -> const std::int16_t* {
        const std::size_t slot = y % rows_.max_count;
        std::int16_t* filtered = &lines_[slot * line];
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

    for (std::uint32_t y = first_row; y < std::min(end_row, size.height); ++y) {
        const std::uint16_t* w = &rows_.weights[std::size_t{y} * rows_.max_count];
        std::fill(sum_.begin(), sum_.end(), kColumnRound);
        std::int32_t* sum = sum_.data();
        // Source rows two at a time (the second with weight 0 when the count is odd).
        for (std::uint32_t k = 0; k < rows_.count[y]; k += 2) {
            const std::int16_t* a = source_row(rows_.first[y] + k);
            const bool two = k + 1 < rows_.count[y];
            const std::int16_t* b = two ? source_row(rows_.first[y] + k + 1) : a;
            const std::int32_t wa = w[k];
            const std::int32_t wb = two ? w[k + 1] : 0;
            std::size_t i = 0;
#if defined(__SSE2__)
            const __m128i weights = weight_pair(static_cast<std::uint16_t>(wa), static_cast<std::uint16_t>(wb));
            for (; i + 8 <= line; i += 8) {
                const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
                const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
                __m128i* s0 = reinterpret_cast<__m128i*>(sum + i);
                __m128i* s1 = reinterpret_cast<__m128i*>(sum + i + 4);
                _mm_storeu_si128(s0, _mm_add_epi32(_mm_loadu_si128(s0), _mm_madd_epi16(_mm_unpacklo_epi16(va, vb), weights)));
                _mm_storeu_si128(s1, _mm_add_epi32(_mm_loadu_si128(s1), _mm_madd_epi16(_mm_unpackhi_epi16(va, vb), weights)));
            }
#endif
            for (; i < line; ++i) sum[i] += wa * a[i] + wb * b[i];
        }
        std::uint8_t* rgbx = row_rgbx_.data();
        std::size_t i = 0;
#if defined(__SSE2__)
        for (; i + 8 <= line; i += 8) {
            const __m128i lo = _mm_srai_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sum + i)), kColumnShift);
            const __m128i hi = _mm_srai_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sum + i + 4)), kColumnShift);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(rgbx + i),
                             _mm_packus_epi16(_mm_packs_epi32(lo, hi), _mm_setzero_si128()));
        }
#endif
        for (; i < line; ++i) rgbx[i] = static_cast<std::uint8_t>(sum[i] >> kColumnShift);
        sink(y, rgbx);
    }
}

const std::vector<std::uint8_t>& FrameScaler::scale(const std::uint8_t* bgra, std::size_t length, std::size_t pitch,
                                                    std::uint32_t width, std::uint32_t height, PictureSize size) {
    rgb_.resize(std::size_t{size.width} * 3 * size.height);
    scale_rows(bgra, length, pitch, width, height, size, 0, size.height, [&](std::uint32_t y, const std::uint8_t* rgbx) {
        std::uint8_t* out = &rgb_[std::size_t{y} * size.width * 3];
        for (std::uint32_t x = 0; x < size.width; ++x, out += 3, rgbx += 4) {
            out[0] = rgbx[0];
            out[1] = rgbx[1];
            out[2] = rgbx[2];
        }
    });
    return rgb_;
}

void FrameScaler::scale_i420(const std::uint8_t* bgra, std::size_t length, std::size_t pitch, std::uint32_t width,
                             std::uint32_t height, PictureSize size, std::uint8_t* out) {
    scale_i420_rows(bgra, length, pitch, width, height, size, 0, size.height, out);
}

void FrameScaler::scale_i420_rows(const std::uint8_t* bgra, std::size_t length, std::size_t pitch,
                                  std::uint32_t width, std::uint32_t height, PictureSize size,
                                  std::uint32_t first_row, std::uint32_t end_row, std::uint8_t* out) {
    const I420Layout layout = i420_layout(size);
    std::uint8_t* const y_plane = out;
    std::uint8_t* const u_plane = out + layout.u_offset;
    std::uint8_t* const v_plane = out + layout.v_offset;
    upper_rgbx_.resize(std::size_t{size.width} * 4);
    scale_rows(bgra, length, pitch, width, height, size, first_row, end_row, [&](std::uint32_t y, const std::uint8_t* rgbx) {
        rgbx_to_luma_row(rgbx, y_plane + std::size_t{y} * layout.y_stride, size.width);
        const bool last = y + 1 == size.height;
        if (y % 2 == 0 && !last) {
            // The chroma of a row pair is made with its lower row.
            std::memcpy(upper_rgbx_.data(), rgbx, upper_rgbx_.size());
            return;
        }
        const std::uint8_t* upper = y % 2 == 0 ? rgbx : upper_rgbx_.data();
        const std::size_t row = y / 2;
        rgbx_to_chroma_row(upper, rgbx, u_plane + row * layout.chroma_stride, v_plane + row * layout.chroma_stride,
                           size.width);
    });
}

}  // namespace marivane
