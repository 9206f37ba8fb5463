/*
 * Turns a row of B G R A pixels into packed R G B through a row function chosen once, on the first
 * call, from what the CPU supports. The vector functions pass their leftover pixels down, AVX2 to
 * SSSE3 and SSSE3 to the byte loop, so a row of any length is finished exactly. Source and
 * destination must not overlap.
 */
#include "bgra_to_rgb.h"

#include <immintrin.h>

namespace marivane {
namespace {

void convert_scalar(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i, src += 4, dst += 3) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
    }
}

// Each 16-byte store writes 12 pixel bytes and 4 that the next store overwrites, so the loops stop
// while a whole store still fits inside the row.
__attribute__((target("ssse3"))) void convert_ssse3(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    std::size_t i = 0;
    // The 16-byte store needs six pixels left (18 bytes), since five leave only 15. With 6 pixels,
    // one step converts 4 and the byte loop does the last 2.
    for (; i + 6 <= pixels; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * 3), _mm_shuffle_epi8(v, order));
    }
    convert_scalar(src + i * 4, dst + i * 3, pixels - i);
}

__attribute__((target("avx2"))) void convert_avx2(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels) {
    const __m256i order = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,  //
                                           2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    // Gathers the two lanes' 12 bytes into the low 24 bytes.
    const __m256i pack = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    std::size_t i = 0;
    // The 32-byte store needs eleven pixels left (33 bytes), since ten leave only 30. With 11
    // pixels, 8 are done here and 3 end up in the byte loop.
    for (; i + 11 <= pixels; i += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i * 4));
        const __m256i rgb = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, order), pack);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i * 3), rgb);
    }
    convert_ssse3(src + i * 4, dst + i * 3, pixels - i);
}

ConvertRowFn pick_row_function() { return conversion_row_function(active_conversion_path()); }

}  // namespace

std::vector<ConversionPath> available_conversion_paths() {
    std::vector<ConversionPath> paths{ConversionPath::Scalar};
    __builtin_cpu_init();
    if (__builtin_cpu_supports("ssse3")) paths.push_back(ConversionPath::Ssse3);
    if (__builtin_cpu_supports("avx2")) paths.push_back(ConversionPath::Avx2);
    return paths;
}

ConversionPath active_conversion_path() {
    // back() is the widest path only because the list is built narrowest first; a new path must
    // keep that order.
    static const ConversionPath path = available_conversion_paths().back();
    return path;
}

// The CPU is not checked here: pass a path that available_conversion_paths() returned.
ConvertRowFn conversion_row_function(ConversionPath path) {
    switch (path) {
        case ConversionPath::Avx2: return convert_avx2;
        case ConversionPath::Ssse3: return convert_ssse3;
        case ConversionPath::Scalar: break;
    }
    return convert_scalar;
}

void convert_bgra_row(const std::uint8_t* bgra, std::uint8_t* rgb, std::size_t pixels) {
    static const ConvertRowFn row = pick_row_function();
    row(bgra, rgb, pixels);
}

}  // namespace marivane
