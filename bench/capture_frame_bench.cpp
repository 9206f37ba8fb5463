// The host's part of a capture command — BGRA to RGB, PNG encoding and the JSON byte array —
// for both settings, against a reference path on the same frames in the same run:
//   live frame:  per-pixel conversion to RGBA + libpng at level 1 without filter + per-byte JSON
//   screenshot:  per-pixel conversion to RGBA + libpng at level 6 with adaptive filters + per-byte JSON
// and, for the encoding alone, against libpng with the same settings writing the same RGB pixels
// the project writes (so a gain from dropping the alpha channel is shown apart from the rest).
// Prints the medians of CPU time (the machine may be shared), the ratios (reference / project)
// and the PNG sizes. Build in Release.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "../capture/frame_encoding.h"
#include "bridge/json_bytes.h"
#include "capture_frames.h"
#include "median_runs.h"
#include "reference_json_bytes.h"

namespace marivane::bench {
namespace {

// The conversion as first written: one bounds check and three or four appends per pixel.
std::vector<std::uint8_t> naive_pixels(const CapturedFrame& f, int channels) {
    // The row length comes from the byte count, not from width * 4, so rows padded at the end are
    // read correctly. A frame of 8294400 bytes and 1080 rows gives 7680. The height must not be
    // zero.
    const std::size_t pitch = f.bytes.size() / f.height;
    std::vector<std::uint8_t> pixels;
    // The exact final size, so no append reallocates: 1920 x 1080 with three channels is 6220800
    // bytes.
    pixels.reserve(f.width * f.height * static_cast<std::size_t>(channels));
    for (std::size_t y = 0; y < f.height; ++y)
        for (std::size_t x = 0; x < f.width; ++x) {
            const std::size_t p = y * pitch + x * 4;
            // Red, at p + 2, is the furthest byte read; the frame's own alpha at p + 3 is not
            // used.
            if (p + 2 >= f.bytes.size()) throw std::runtime_error("frame ended");
            pixels.push_back(f.bytes[p + 2]);
            pixels.push_back(f.bytes[p + 1]);
            pixels.push_back(f.bytes[p]);
            // Alpha is written as opaque whatever the frame holds there.
            if (channels == 4) pixels.push_back(255);
        }
    return pixels;
}

// Encodes tightly packed 8-bit rows into a PNG held in memory. `pixels` must hold width * channels
// * height bytes, and `channels` must match its layout: 4 selects RGBA, any other value RGB.
std::vector<std::uint8_t> libpng_encode(const std::vector<std::uint8_t>& pixels, int channels, std::size_t width,
                                        std::size_t height, EncoderSettings settings) {
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back to this point with a nonzero result, so it has to be
    // set before the calls below that can fail.
    if (setjmp(png_jmpbuf(png))) throw std::runtime_error("libpng failed");
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            // The io pointer is the `out` vector registered above; libpng delivers the file in
            // pieces, and appending them in order makes up the whole PNG.
            auto* v = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
            v->insert(v->end(), data, data + n);
        },
        nullptr);
    // Both settings must take effect before the first row is written. With PNG_ALL_FILTERS libpng
    // picks a filter for each row, which costs time but usually shrinks the output; the live
    // setting skips that search.
    const bool live = settings == EncoderSettings::LiveFrame;
    png_set_compression_level(png, live ? 1 : 6);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, live ? PNG_FILTER_NONE : PNG_ALL_FILTERS);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    // Bytes per packed row, without padding: 1920 pixels take 7680 bytes as RGBA and 5760 as RGB.
    const std::size_t line = width * static_cast<std::size_t>(channels);
    for (std::size_t y = 0; y < height; ++y) png_write_row(png, pixels.data() + y * line);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Turns a failed encoding into an exception, so a benchmark can't go on timing an error path. The
// writer belongs to the caller, which lets one writer serve every iteration.
std::vector<std::uint8_t> project_png(const CapturedFrame& frame, EncoderSettings settings, PngWriter& writer) {
    auto png = encode_frame(frame, settings, writer);
    if (!png.ok()) throw std::runtime_error(png.error());
    // value() belongs to the local result, so the explicit move hands its buffer over instead of
    // copying the PNG into the measured time.
    return std::move(png.value());
}

// Conversion happens inside the call, so it is timed together with the encoding, as it is for the
// project's path.
std::vector<std::uint8_t> reference_png(const CapturedFrame& frame, EncoderSettings settings) {
    return libpng_encode(naive_pixels(frame, 4), 4, frame.width, frame.height, settings);
}

// Same as reference_png but with three channels, which leaves libpng the same amount of pixel data
// as the project's encoder.
std::vector<std::uint8_t> rgb_reference_png(const CapturedFrame& frame, EncoderSettings settings) {
    return libpng_encode(naive_pixels(frame, 3), 3, frame.width, frame.height, settings);
}

const char* setting_name(EncoderSettings s) { return s == EncoderSettings::LiveFrame ? "live" : "screenshot"; }

// Filled while benchmarks are registered and read by print_table; a key looks like
// "live/flat/project".
std::map<std::string, std::size_t> png_sizes;  // "setting/frame/path" -> bytes

// Registers five benchmarks for each frame and setting. The lambdas keep a pointer into `frames`,
// so the vector must stay alive and unchanged until the benchmarks have run.
void register_benchmarks(const std::vector<NamedFrame>& frames) {
    for (const auto& named : frames) {
        const CapturedFrame* frame = &named.frame;
        for (auto settings : {EncoderSettings::LiveFrame, EncoderSettings::Screenshot}) {
            const std::string key = std::string(setting_name(settings)) + "/" + named.name;
            {
                // Each path is encoded once here, outside any timed loop, just to record its PNG
                // size.
                PngWriter writer;
                png_sizes[key + "/project"] = project_png(*frame, settings, writer).size();
                png_sizes[key + "/reference"] = reference_png(*frame, settings).size();
                png_sizes[key + "/rgb_reference"] = rgb_reference_png(*frame, settings).size();
            }
            // Encoding alone (conversion + PNG), then the whole host path with the JSON array.
            benchmark::RegisterBenchmark((key + "/project/encode").c_str(), [frame, settings](benchmark::State& st) {
                // Built before the loop, so constructing the writer is not part of the measured
                // time.
                PngWriter writer;
                // DoNotOptimize stops the compiler from dropping an encoding whose result nobody
                // reads.
                for (auto _ : st) benchmark::DoNotOptimize(project_png(*frame, settings, writer));
            });
            benchmark::RegisterBenchmark((key + "/reference/encode").c_str(), [frame, settings](benchmark::State& st) {
                for (auto _ : st) benchmark::DoNotOptimize(reference_png(*frame, settings));
            });
            // Has no "host" counterpart, because print_table compares this path on encoding alone.
            benchmark::RegisterBenchmark((key + "/rgb_reference/encode").c_str(), [frame, settings](benchmark::State& st) {
                for (auto _ : st) benchmark::DoNotOptimize(rgb_reference_png(*frame, settings));
            });
            benchmark::RegisterBenchmark((key + "/project/host").c_str(), [frame, settings](benchmark::State& st) {
                PngWriter writer;
                // Encodes again rather than reusing a PNG, so the host figure contains the
                // encoding as well as the JSON text.
                for (auto _ : st) benchmark::DoNotOptimize(bytes_to_json_array(project_png(*frame, settings, writer)));
            });
            benchmark::RegisterBenchmark((key + "/reference/host").c_str(), [frame, settings](benchmark::State& st) {
                for (auto _ : st) benchmark::DoNotOptimize(naive_json_array(reference_png(*frame, settings)));
            });
        }
    }
}

// Looks medians up by the names built in register_benchmarks; a changed name there must be changed
// here too, or its rows silently disappear.
void print_table(const MedianCollector& r, const std::vector<NamedFrame>& frames) {
    std::printf("\n%-10s %-8s %-7s %12s %12s %7s %12s %12s\n", "setting", "frame", "part", "project ms", "reference ms",
                "ratio", "project KiB", "ref KiB");
    for (auto settings : {EncoderSettings::LiveFrame, EncoderSettings::Screenshot})
        for (const auto& f : frames)
            for (const char* part : {"encode", "host"}) {
                const std::string key = std::string(setting_name(settings)) + "/" + f.name;
                const auto p = r.median_ms.find(key + "/project/" + part);
                const auto q = r.median_ms.find(key + "/reference/" + part);
                // A row needs both medians; if either benchmark has no result, the row is left
                // out.
                if (p == r.median_ms.end() || q == r.median_ms.end()) continue;
                // Above 1 the project is faster: 30 ms for the reference against 10 ms for the
                // project prints 3.00x. The at() calls find their keys because sizes were stored
                // for every frame and setting at registration.
                std::printf("%-10s %-8s %-7s %12.2f %12.2f %6.2fx %12.1f %12.1f\n", setting_name(settings),
                            f.name.c_str(), part, p->second, q->second, q->second / p->second,
                            png_sizes.at(key + "/project") / 1024.0, png_sizes.at(key + "/reference") / 1024.0);
            }
    std::printf("ratio = reference time / project time; encode = conversion + PNG; host = encode + JSON byte array\n");

    std::printf("\nAgainst libpng writing the same RGB pixels (encode only):\n");
    std::printf("%-10s %-10s %-8s %-7s %12s %12s %7s %12s %12s\n", "reference", "setting", "frame", "part", "project ms",
                "rgb ref ms", "ratio", "project KiB", "rgb ref KiB");
    // Here the reference is the three-channel libpng path, so the alpha channel accounts for none
    // of the difference in time or size.
    for (auto settings : {EncoderSettings::LiveFrame, EncoderSettings::Screenshot})
        for (const auto& f : frames) {
            const std::string key = std::string(setting_name(settings)) + "/" + f.name;
            const auto p = r.median_ms.find(key + "/project/encode");
            const auto q = r.median_ms.find(key + "/rgb_reference/encode");
            if (p == r.median_ms.end() || q == r.median_ms.end()) continue;
            std::printf("%-10s %-10s %-8s %-7s %12.2f %12.2f %6.2fx %12.1f %12.1f\n", "rgb-ref", setting_name(settings),
                        f.name.c_str(), "encode", p->second, q->second, q->second / p->second,
                        png_sizes.at(key + "/project") / 1024.0, png_sizes.at(key + "/rgb_reference") / 1024.0);
        }
}

}  // namespace
}  // namespace marivane::bench

int main(int argc, char** argv) {
    using namespace marivane::bench;
    initialize_median_runs(argc, argv);

    // Declared before registration and kept to the end of main: the benchmarks point into it, and
    // print_table reads the frame names after the run.
    const auto frames = benchmark_frames();
    register_benchmarks(frames);
    MedianCollector reporter;
    // The reporter gathers the medians during this call, so the table can only be printed after
    // it.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_table(reporter, frames);
    benchmark::Shutdown();
    return 0;
}
