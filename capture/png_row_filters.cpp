#include "png_row_filters.h"

#include <cstring>

namespace marivane {
namespace {

constexpr std::size_t kPixelBytes = 4;

inline std::uint8_t paeth(int a, int b, int c) {
    const int pa = b > c ? b - c : c - b;
    const int pb = a > c ? a - c : c - a;
    const int s = a + b - 2 * c;
    const int pc = s < 0 ? -s : s;
    return static_cast<std::uint8_t>((pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c));
}

inline std::uint32_t cost_of(std::uint8_t v) { return v < 128 ? v : 256u - v; }

// The five candidates and their costs; the body is inlined into each target's wrapper, so the
// compiler vectorises it for that target.
__attribute__((always_inline)) inline void candidates_generic(const std::uint8_t* __restrict cur,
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

__attribute__((target("avx2"))) void candidates_avx2(const std::uint8_t* cur, const std::uint8_t* prev,
                                                     std::size_t n, std::uint8_t* scratch, std::uint32_t cost[5]) {
    candidates_generic(cur, prev, n, scratch, scratch + n, scratch + 2 * n, scratch + 3 * n, cost);
}

using CandidatesFn = void (*)(const std::uint8_t*, const std::uint8_t*, std::size_t, std::uint8_t*, std::uint32_t*);

CandidatesFn pick_candidates() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? candidates_avx2 : candidates_default;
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
