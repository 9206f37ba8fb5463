/*
 * Holds waiting frames in a queue, oldest at the front: keep appends the bytes under a fresh
 * random path, and take moves them out and erases the entry, so a second take of that path returns
 * an empty pointer. Nothing here locks, so calls must not overlap.
 */
#include "frame_store.h"

namespace marivane::win {
namespace {

// Compares without stopping at the first difference: how long a lookup takes says nothing about
// how much of a guessed name was right.
bool same_text(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

}  // namespace

bool is_frame_path(std::string_view path) { return path.starts_with(kFramePathPrefix); }

std::optional<std::string> FrameStore::keep(FrameBytes bytes) {
    FrameNameBytes name{};
    if (!names_ || !names_(name)) return std::nullopt;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string path(kFramePathPrefix);
    for (std::uint8_t b : name) {
        path += kHex[b >> 4];
        path += kHex[b & 15];
    }
    // Evicts only once a name exists, so a failing name source costs no waiting frame.
    if (frames_.size() >= kMaxOutstandingFrames) frames_.pop_front();
    frames_.push_back({path, std::move(bytes)});
    return path;
}

FrameBytes FrameStore::take(std::string_view path) {
    FrameBytes found;
    std::size_t at = frames_.size();
    for (std::size_t i = 0; i < frames_.size(); ++i) {
        // No break on a match: the scan always covers the whole queue.
        if (same_text(frames_[i].path, path)) at = i;
    }
    if (at == frames_.size()) return found;
    found = std::move(frames_[at].bytes);
    frames_.erase(frames_.begin() + static_cast<std::ptrdiff_t>(at));
    return found;
}

}  // namespace marivane::win
