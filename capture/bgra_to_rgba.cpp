/*
 * Turns a row of B G R A pixels into R G B A with alpha fixed at 255, whatever the source's fourth
 * byte holds. The widest row function the CPU supports is picked on the first call and kept, and
 * each vector function leaves its remainder to the next narrower one.
 */
#include "bgra_to_rgba.h"

#include <immintrin.h>

namespace marivane {
namespace {

// The buffers must not overlap: converting 1 2 3 in place would write 3 over the 1 before it is
// read, giving 3 2 3.
void convert_scalar(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i, src += 4, dst += 4) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
        dst[3] = 255;
    }
}

__attribute__((target("ssse3"))) void convert_ssse3(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 6, 5, 4, -1, 10, 9, 8, -1, 14, 13, 12, -1);
    // On little-endian x86 the top byte of each 32-bit value is the pixel's fourth byte in memory.
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    std::size_t i = 0;
    for (; i + 4 <= pixels; i += 4) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * 4));
        v = _mm_or_si128(_mm_shuffle_epi8(v, order), alpha);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * 4), v);
    }
    convert_scalar(src + i * 4, dst + i * 4, pixels - i);
}

__attribute__((target("avx2"))) void convert_avx2(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels) {
    // The shuffle works inside each 16-byte lane, so the indexes repeat; no pixel straddles a lane
    // and no permute is needed afterwards.
    const __m256i order = _mm256_setr_epi8(2, 1, 0, -1, 6, 5, 4, -1, 10, 9, 8, -1, 14, 13, 12, -1,  //
                                           2, 1, 0, -1, 6, 5, 4, -1, 10, 9, 8, -1, 14, 13, 12, -1);
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    std::size_t i = 0;
    // Input and output pixels are the same size, so full blocks can run right to the row's end. A
    // row of 23 pixels splits into 16 here, 4 in SSSE3 and 3 in the byte loop.
    for (; i + 16 <= pixels; i += 16) {
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i * 4));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i * 4 + 32));
        a = _mm256_or_si256(_mm256_shuffle_epi8(a, order), alpha);
        b = _mm256_or_si256(_mm256_shuffle_epi8(b, order), alpha);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i * 4), a);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i * 4 + 32), b);
    }
    convert_ssse3(src + i * 4, dst + i * 4, pixels - i);
}

ConvertRowFn pick_row_function() { return conversion_row_function(active_conversion_path()); }

}  // namespace

std::vector<ConversionPath> available_conversion_paths() {
    std::vector<ConversionPath> paths{ConversionPath::Scalar};
    // Needed in case this runs before the static constructors have, and harmless when repeated.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("ssse3")) paths.push_back(ConversionPath::Ssse3);
    if (__builtin_cpu_supports("avx2")) paths.push_back(ConversionPath::Avx2);
    return paths;
}

ConversionPath active_conversion_path() {
    static const ConversionPath path = available_conversion_paths().back();
    return path;
}

ConvertRowFn conversion_row_function(ConversionPath path) {
    switch (path) {
        case ConversionPath::Avx2: return convert_avx2;
        case ConversionPath::Ssse3: return convert_ssse3;
        case ConversionPath::Scalar: break;
    }
    return convert_scalar;
}

void convert_bgra_row(const std::uint8_t* bgra, std::uint8_t* rgba, std::size_t pixels) {
    static const ConvertRowFn row = pick_row_function();
    row(bgra, rgba, pixels);
}

}  // namespace marivane
