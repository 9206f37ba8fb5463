#pragma once
// The three 1920x1080 BGRA frames the frame-path benchmark runs on, made deterministically.
#include <string>
#include <vector>

#include "../capture/captured_frame.h"

namespace marivane::bench {

struct NamedFrame {
    std::string name;
    CapturedFrame frame;
};

// A rendered desktop, a flat screen and a photo-like frame, all 1920 x 1080.
std::vector<NamedFrame> benchmark_frames();

}  // namespace marivane::bench
