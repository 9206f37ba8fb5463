/*
 * Binds the portable capture pipeline to the real platform, clock and process-wide lock, for PNG
 * files and for raw live pictures. Encoders, caches, scalers and buffers are kept per thread, so
 * they need no locking of their own and calls from one thread reuse them.
 */
#include "capture_command.h"

#include <thread>

#include "capture_pipeline.h"
#include "capture_platform.h"
#include "capturer_slot.h"
#include "raw_frame.h"

namespace marivane {

// The cache outlives the call, so a later call on the same thread can be answered with an earlier
// encoding; another thread starts with an empty one.
Result<std::vector<std::uint8_t>> capture_png(EncoderSettings settings, std::optional<PictureSize> box) {
    thread_local PngWriter writer;
    thread_local EncodingCache cache;
    thread_local FrameScaler scaler;
    const CaptureContext context{
        .lock = process_capture_lock(),
        // Screenshots show the whole desktop, live frames the primary monitor.
        .take = [settings] {
            return take_thread_frame(system_capture_platform(), settings == EncoderSettings::Screenshot
                                                                    ? CaptureScope::WholeDesktop
                                                                    : CaptureScope::PrimaryMonitor);
        },
        .sleep = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); },
        .writer = writer,
        .cache = cache,
        .scaler = &scaler,
    };
    return run_capture_png(context, settings, box);
}

namespace {

// What raw live frames keep between calls of one thread.
struct LiveRawState {
    // CaptureContext holds references to a writer and a cache, so these two give it something to
    // bind to.
    PngWriter unused_writer;
    EncodingCache unused_cache;
    FrameScaler scaler;
    RawBufferPool pool;
    LivePicture picture;
};

LiveRawState& live_raw_state() {
    thread_local LiveRawState state;
    return state;
}

}  // namespace

// Call it on the thread that captures: the state is thread-local, and another thread would only
// release its own. Freed memory is handed back last, once the buffers are gone.
void release_live_raw() {
    LiveRawState& state = live_raw_state();
    state.picture.clear();
    state.pool.clear();
    state.scaler = FrameScaler{};
    release_thread_frames(CaptureScope::PrimaryMonitor);
    return_freed_memory();
}

Result<std::shared_ptr<const std::vector<std::uint8_t>>> capture_live_raw(PictureSize box,
                                                                          std::optional<std::uint32_t> since) {
    // The names bind by position, so they must follow the field order of LiveRawState.
    auto& [unused_writer, unused_cache, scaler, pool, picture] = live_raw_state();
    const CaptureContext context{
        .lock = process_capture_lock(),
        .take = [] { return take_thread_frame(system_capture_platform()); },
        .sleep = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); },
        .writer = unused_writer,
        .cache = unused_cache,
        .scaler = &scaler,
    };
    auto reply = run_capture_raw(context, picture, pool, box, since);
    if (!reply.ok()) return Error{reply.error()};
    // Null is a successful result, so callers must test the pointer as well as ok().
    return std::shared_ptr<const std::vector<std::uint8_t>>(std::move(reply.value().bytes));
}

}  // namespace marivane
