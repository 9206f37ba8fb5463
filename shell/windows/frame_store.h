#pragma once
// Frame bytes waiting for the page to fetch them from the app's origin. Each is kept under a
// fresh unguessable name and handed out once; a few at most wait, the oldest going first, so
// frames nobody fetches do not pile up. Names and bytes live only in this process's memory.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marivane::win {

inline constexpr std::string_view kFramePathPrefix = "/__marivane/frame/";
inline constexpr std::size_t kFrameNameBytes = 16;  // 128 bits
inline constexpr std::size_t kMaxOutstandingFrames = 4;

using FrameBytes = std::shared_ptr<const std::vector<std::uint8_t>>;
using FrameNameBytes = std::array<std::uint8_t, kFrameNameBytes>;
// Fills a name from a cryptographic generator; false when it could not.
using FrameNameSource = std::function<bool(FrameNameBytes&)>;

// True when a request path belongs to the frame route, whether or not it names a kept frame:
// such a path is never looked up among the app's assets.
bool is_frame_path(std::string_view path);

class FrameStore {
public:
    explicit FrameStore(FrameNameSource names) : names_(std::move(names)) {}

    // The path ("/__marivane/frame/<32 lower-case hex digits>") the page fetches the bytes from;
    // nothing when no name could be made.
    std::optional<std::string> keep(FrameBytes bytes);

    // The bytes kept under exactly `path`, forgotten as they are handed out; empty otherwise.
    FrameBytes take(std::string_view path);

    // Forgets every waiting frame (the page that was told their names is gone).
    void clear() { frames_.clear(); }

    std::size_t waiting() const { return frames_.size(); }

private:
    struct Kept {
        std::string path;
        FrameBytes bytes;
    };
    FrameNameSource names_;
    std::deque<Kept> frames_;
};

}  // namespace marivane::win
