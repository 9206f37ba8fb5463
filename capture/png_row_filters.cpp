#include "png_row_filters.h"

#include <immintrin.h>

#include <cmath>
#include <cstring>

namespace marivane {
namespace {

constexpr std::size_t kPixelBytes = 3;  // packed RGB

inline std::uint8_t paeth(int a, int b, int c) {
    const int pa = b > c ? b - c : c - b;
    const int pb = a > c ? a - c : c - a;
    const int s = a + b - 2 * c;
    const int pc = s < 0 ? -s : s;
    return static_cast<std::uint8_t>((pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c));
}

inline std::uint32_t cost_of(std::uint8_t v) { return v < 128 ? v : 256u - v; }

// The four filtered candidates and the five costs, in loops the compiler vectorises for the
// baseline instruction set.
inline void candidates_generic(const std::uint8_t* __restrict cur,
                                                              const std::uint8_t* __restrict prev, std::size_t n,
                                                              std::uint8_t* __restrict sub, std::uint8_t* __restrict up,
                                                              std::uint8_t* __restrict avg,
                                                              std::uint8_t* __restrict pae, std::uint32_t cost[5]) {
    std::uint32_t c_none = 0, c_sub = 0, c_up = 0, c_avg = 0, c_pae = 0;
    const std::size_t head = n < kPixelBytes ? n : kPixelBytes;
    for (std::size_t i = 0; i < head; ++i) {
        sub[i] = cur[i];
        up[i] = static_cast<std::uint8_t>(cur[i] - prev[i]);
        avg[i] = static_cast<std::uint8_t>(cur[i] - (prev[i] >> 1));
        pae[i] = static_cast<std::uint8_t>(cur[i] - prev[i]);  // paeth(0, b, 0) == b
    }
    for (std::size_t i = head; i < n; ++i) {
        const int a = cur[i - kPixelBytes], b = prev[i], c = prev[i - kPixelBytes];
        sub[i] = static_cast<std::uint8_t>(cur[i] - a);
        up[i] = static_cast<std::uint8_t>(cur[i] - b);
        avg[i] = static_cast<std::uint8_t>(cur[i] - ((a + b) >> 1));
        pae[i] = static_cast<std::uint8_t>(cur[i] - paeth(a, b, c));
    }
    for (std::size_t i = 0; i < n; ++i) {
        c_none += cost_of(cur[i]);
        c_sub += cost_of(sub[i]);
        c_up += cost_of(up[i]);
        c_avg += cost_of(avg[i]);
        c_pae += cost_of(pae[i]);
    }
    cost[0] = c_none;
    cost[1] = c_sub;
    cost[2] = c_up;
    cost[3] = c_avg;
    cost[4] = c_pae;
}

void candidates_default(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, std::uint8_t* scratch,
                        std::uint32_t cost[5]) {
    candidates_generic(cur, prev, n, scratch, scratch + n, scratch + 2 * n, scratch + 3 * n, cost);
}

// Filter bytes [from, n) and add their costs; the scalar tail of the vector kernel.
void candidates_tail(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t from, std::size_t n,
                     std::uint8_t* scratch, std::uint32_t cost[5]) {
    std::uint8_t* out[4] = {scratch, scratch + n, scratch + 2 * n, scratch + 3 * n};
    for (std::size_t i = from; i < n; ++i) {
        const int a = cur[i - kPixelBytes], b = prev[i], c = prev[i - kPixelBytes];
        out[0][i] = static_cast<std::uint8_t>(cur[i] - a);
        out[1][i] = static_cast<std::uint8_t>(cur[i] - b);
        out[2][i] = static_cast<std::uint8_t>(cur[i] - ((a + b) >> 1));
        out[3][i] = static_cast<std::uint8_t>(cur[i] - paeth(a, b, c));
        cost[0] += cost_of(cur[i]);
        for (int f = 0; f < 4; ++f) cost[f + 1] += cost_of(out[f][i]);
    }
}

#define MARIVANE_AVX2 __attribute__((target("avx2"), always_inline)) inline

MARIVANE_AVX2 __m256i load(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
MARIVANE_AVX2 void store(std::uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// Paeth's predictor on 16-bit lanes.
MARIVANE_AVX2 __m256i paeth16(__m256i a, __m256i b, __m256i c) {
    const __m256i bc = _mm256_sub_epi16(b, c);
    const __m256i ac = _mm256_sub_epi16(a, c);
    const __m256i pa = _mm256_abs_epi16(bc);
    const __m256i pb = _mm256_abs_epi16(ac);
    const __m256i pc = _mm256_abs_epi16(_mm256_add_epi16(bc, ac));
    const __m256i not_a = _mm256_or_si256(_mm256_cmpgt_epi16(pa, pb), _mm256_cmpgt_epi16(pa, pc));
    const __m256i b_or_c = _mm256_blendv_epi8(b, c, _mm256_cmpgt_epi16(pb, pc));
    return _mm256_blendv_epi8(a, b_or_c, not_a);
}

// 32 bytes at a time; Paeth's distances in 16-bit lanes. The cost of a byte v is |(int8)v|,
// summed with SAD against zero.
__attribute__((target("avx2"))) void candidates_avx2(const std::uint8_t* cur, const std::uint8_t* prev,
                                                     std::size_t n, std::uint8_t* scratch, std::uint32_t cost[5]) {
    if (n < kPixelBytes + 32) {
        candidates_default(cur, prev, n, scratch, cost);
        return;
    }
    std::uint8_t* sub = scratch;
    std::uint8_t* up = scratch + n;
    std::uint8_t* avg = scratch + 2 * n;
    std::uint8_t* pae = scratch + 3 * n;
    std::uint32_t head_cost[5] = {0, 0, 0, 0, 0};
    for (std::size_t i = 0; i < kPixelBytes; ++i) {
        sub[i] = cur[i];
        up[i] = static_cast<std::uint8_t>(cur[i] - prev[i]);
        avg[i] = static_cast<std::uint8_t>(cur[i] - (prev[i] >> 1));
        pae[i] = up[i];
        head_cost[0] += cost_of(cur[i]);
        head_cost[1] += cost_of(sub[i]);
        head_cost[2] += cost_of(up[i]);
        head_cost[3] += cost_of(avg[i]);
        head_cost[4] += cost_of(pae[i]);
    }
    const __m256i zero = _mm256_setzero_si256();
    const __m256i one = _mm256_set1_epi8(1);
    __m256i sum[5] = {zero, zero, zero, zero, zero};
    std::size_t i = kPixelBytes;
    for (; i + 32 <= n; i += 32) {
        const __m256i x = load(cur + i), a = load(cur + i - kPixelBytes);
        const __m256i b = load(prev + i), c = load(prev + i - kPixelBytes);
        const __m256i f_sub = _mm256_sub_epi8(x, a);
        const __m256i f_up = _mm256_sub_epi8(x, b);
        const __m256i floor_avg = _mm256_sub_epi8(_mm256_avg_epu8(a, b), _mm256_and_si256(_mm256_xor_si256(a, b), one));
        const __m256i f_avg = _mm256_sub_epi8(x, floor_avg);
        const __m256i lo = paeth16(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero), _mm256_unpacklo_epi8(c, zero));
        const __m256i hi = paeth16(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero), _mm256_unpackhi_epi8(c, zero));
        const __m256i f_pae = _mm256_sub_epi8(x, _mm256_packus_epi16(lo, hi));
        store(sub + i, f_sub);
        store(up + i, f_up);
        store(avg + i, f_avg);
        store(pae + i, f_pae);
        const __m256i all[5] = {x, f_sub, f_up, f_avg, f_pae};
        for (int f = 0; f < 5; ++f) sum[f] = _mm256_add_epi64(sum[f], _mm256_sad_epu8(_mm256_abs_epi8(all[f]), zero));
    }
    for (int f = 0; f < 5; ++f) {
        alignas(32) std::uint64_t lanes[4];
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sum[f]);
        cost[f] = head_cost[f] + static_cast<std::uint32_t>(lanes[0] + lanes[1] + lanes[2] + lanes[3]);
    }
    candidates_tail(cur, prev, i, n, scratch, cost);
}

#undef MARIVANE_AVX2

using CandidatesFn = void (*)(const std::uint8_t*, const std::uint8_t*, std::size_t, std::uint8_t*, std::uint32_t*);

CandidatesFn pick_candidates() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? candidates_avx2 : candidates_default;
}

// c * log2(c) for the counts a row of ordinary width gives; larger counts are computed.
constexpr std::size_t kLogTableSize = 4096;

const float* count_log_table() {
    static const auto table = [] {
        static float t[kLogTableSize];
        t[0] = 0;
        for (std::size_t c = 1; c < kLogTableSize; ++c) t[c] = static_cast<float>(c * std::log2(static_cast<double>(c)));
        return t;
    }();
    return table;
}

// The order-0 entropy of the bytes, up to terms every candidate of the row shares: n * H = n * log2(n)
// - sum(c * log2(c)), so the larger sum(c * log2(c)), the fewer bits a Huffman code of these bytes needs.
float entropy_score(const std::uint8_t* p, std::size_t n) {
    // Four tables, so runs of one byte value do not wait on the previous increment.
    std::uint32_t counts[4][256] = {};
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        ++counts[0][p[i]];
        ++counts[1][p[i + 1]];
        ++counts[2][p[i + 2]];
        ++counts[3][p[i + 3]];
    }
    for (; i < n; ++i) ++counts[0][p[i]];
    const float* table = count_log_table();
    float score = 0;
    for (int v = 0; v < 256; ++v) {
        const std::uint32_t c = counts[0][v] + counts[1][v] + counts[2][v] + counts[3][v];
        score += c < kLogTableSize ? table[c] : static_cast<float>(c * std::log2(static_cast<double>(c)));
    }
    return score;
}

}  // namespace

PngFilter filter_row_adaptive(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t bytes,
                              std::uint8_t* out, std::uint8_t* scratch) {
    static const CandidatesFn candidates = pick_candidates();
    std::uint32_t cost[5];
    candidates(cur, prev, bytes, scratch, cost);
    int best = 0;
    for (int f = 1; f < 5; ++f)
        if (cost[f] < cost[best]) best = f;
    // A row some filter turns into zeros cannot be beaten; otherwise the entropy estimate decides.
    if (cost[best] != 0) {
        float best_score = entropy_score(cur, bytes);
        best = 0;
        for (int f = 1; f < 5; ++f) {
            const float score = entropy_score(scratch + static_cast<std::size_t>(f - 1) * bytes, bytes);
            if (score > best_score) best_score = score, best = f;
        }
    }
    out[0] = static_cast<std::uint8_t>(best);
    std::memcpy(out + 1, best == 0 ? cur : scratch + static_cast<std::size_t>(best - 1) * bytes, bytes);
    return static_cast<PngFilter>(best);
}

void filter_row(PngFilter type, const std::uint8_t* cur, const std::uint8_t* prev, std::size_t bytes,
                std::uint8_t* out) {
    for (std::size_t i = 0; i < bytes; ++i) {
        const int a = i >= kPixelBytes ? cur[i - kPixelBytes] : 0;
        const int b = prev[i];
        const int c = i >= kPixelBytes ? prev[i - kPixelBytes] : 0;
        int predictor = 0;
        switch (type) {
            case PngFilter::None: predictor = 0; break;
            case PngFilter::Sub: predictor = a; break;
            case PngFilter::Up: predictor = b; break;
            case PngFilter::Average: predictor = (a + b) >> 1; break;
            case PngFilter::Paeth: predictor = paeth(a, b, c); break;
        }
        out[i] = static_cast<std::uint8_t>(cur[i] - predictor);
    }
}

}  // namespace marivane
