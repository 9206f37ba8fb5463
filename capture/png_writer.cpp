/*
 * Builds a complete PNG in memory from rows of RGB pixels that a callback supplies. One pass lays
 * the rows, each behind its filter-type byte, into a single scanline buffer; libdeflate then
 * compresses that buffer in one call, and the result is cut into chunks between the header and the
 * end chunk. Compressors, row buffers and the compressed bytes live in State and are reused by the
 * next encode, so calls on one writer must not overlap.
 */
#include "png_writer.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "capture_texts.h"
#include "png_row_filters.h"

namespace marivane {
namespace {

constexpr int kScreenshotLevel = 6;
constexpr int kLiveFrameLevel = 1;  // libdeflate's fastest level that still compresses
constexpr std::uint32_t kPngMaxDimension = 0x7FFFFFFFu;
// A PNG chunk length may not exceed 2^31 - 1. 2^30 keeps within that and within the 32 bits
// put_chunk writes, so longer data is split over several IDAT chunks.
constexpr std::size_t kMaxChunkData = std::size_t{1} << 30;
constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

struct CompressorDeleter {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorDeleter>;

void put_u32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

// Appends one chunk: length, type, data, CRC of type and data.
void put_chunk(std::vector<std::uint8_t>& out, const char (&type)[5], const std::uint8_t* data, std::size_t size) {
    const std::size_t at = out.size();
    out.resize(at + 12 + size);
    // Taken only after the resize, which may move the storage; `at` is an offset for the same
    // reason.
    std::uint8_t* p = out.data() + at;
    put_u32(p, static_cast<std::uint32_t>(size));
    std::memcpy(p + 4, type, 4);
    if (size) std::memcpy(p + 8, data, size);
    put_u32(p + 8 + size, libdeflate_crc32(0, p + 4, 4 + size));
}

}  // namespace

struct PngWriter::State {
    Compressor fast;
    Compressor best;
    std::vector<std::uint8_t> scanlines;
    std::vector<std::uint8_t> raw_rows;  // two raw rows for the adaptive filter
    std::vector<std::uint8_t> scratch;
    std::vector<std::uint8_t> compressed;
};

PngWriter::PngWriter() : state_(std::make_unique<State>()) {}
PngWriter::~PngWriter() = default;

Result<std::vector<std::uint8_t>> PngWriter::encode(std::uint32_t width, std::uint32_t height,
                                                    EncoderSettings settings, const PngRowSource& rows) {
    auto fail = [](std::string_view text) { return Error{std::string(text)}; };
    if (width == 0 || height == 0 || width > kPngMaxDimension || height > kPngMaxDimension) return fail(kPngTooLargeText);
    const std::size_t row_bytes = std::size_t{width} * 3;
    const std::size_t stride = row_bytes + 1;
    std::size_t total = 0;
    if (__builtin_mul_overflow(stride, std::size_t{height}, &total)) return fail(kPngTooLargeText);

    State& s = *state_;
    const bool live = settings == EncoderSettings::LiveFrame;
    Compressor& compressor = live ? s.fast : s.best;
    // Each level's compressor is made on its first use and then kept, so a writer that serves only
    // live frames never allocates the other one.
    if (!compressor) compressor.reset(libdeflate_alloc_compressor(live ? kLiveFrameLevel : kScreenshotLevel));
    if (!compressor) return fail(kPngOutOfMemoryText);

    try {
        s.scanlines.resize(total);
        std::uint8_t* scan = s.scanlines.data();
        if (live) {
            for (std::uint32_t y = 0; y < height; ++y, scan += stride) {
                scan[0] = static_cast<std::uint8_t>(PngFilter::None);
                rows(y, scan + 1);
            }
        } else {
            // assign zeroes the reused buffer on every call: the first row is filtered against an
            // all-zero row, not against a row left from the last picture.
            s.raw_rows.assign(2 * row_bytes, 0);
            s.scratch.resize(4 * row_bytes);
            std::uint8_t* prev = s.raw_rows.data();
            std::uint8_t* cur = prev + row_bytes;
            for (std::uint32_t y = 0; y < height; ++y, scan += stride) {
                rows(y, cur);
                filter_row_adaptive(cur, prev, row_bytes, scan, s.scratch.data());
                // Filters predict from raw bytes, so the unfiltered row just read becomes the
                // previous one; the older row is overwritten next.
                std::swap(prev, cur);
            }
        }

        s.compressed.resize(libdeflate_zlib_compress_bound(compressor.get(), total));
        const std::size_t packed =
            libdeflate_zlib_compress(compressor.get(), s.scanlines.data(), total, s.compressed.data(), s.compressed.size());
        if (packed == 0) return fail(kPngCompressionFailedText);

        std::vector<std::uint8_t> png;
        const std::size_t chunks = (packed + kMaxChunkData - 1) / kMaxChunkData;
        // IHDR takes 12 bytes of framing and 13 of data, hence 25; each IDAT adds 12 to its data,
        // and the empty IEND is 12.
        png.reserve(sizeof kSignature + 25 + packed + 12 * chunks + 12);
        png.assign(std::begin(kSignature), std::end(kSignature));
        std::uint8_t ihdr[13];
        put_u32(ihdr, width);
        put_u32(ihdr + 4, height);
        ihdr[8] = 8;   // bit depth
        ihdr[9] = 2;   // colour type: RGB
        ihdr[10] = 0;  // deflate
        ihdr[11] = 0;  // adaptive filtering method
        ihdr[12] = 0;  // no interlace
        put_chunk(png, "IHDR", ihdr, sizeof ihdr);
        for (std::size_t at = 0; at < packed; at += kMaxChunkData)
            put_chunk(png, "IDAT", s.compressed.data() + at, std::min(kMaxChunkData, packed - at));
        put_chunk(png, "IEND", nullptr, 0);
        return png;
    } catch (const std::bad_alloc&) {
        return fail(kPngOutOfMemoryText);
    }
}

}  // namespace marivane
