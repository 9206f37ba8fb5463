#pragma once
// Physical pixels whatever the process's own DPI awareness: an unaware thread sees scaled
// monitor rectangles and gets scaled copies. The agent's process is per-monitor aware already
// (the shell sets it first thing); this scope makes the capture code independent of that.
#include <windows.h>

namespace marivane {

class PhysicalPixelsScope {
public:
    PhysicalPixelsScope() {
        previous_ = SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
        if (!previous_) previous_ = SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
    }
    ~PhysicalPixelsScope() {
        if (previous_) SetThreadDpiAwarenessContext(previous_);
    }
    PhysicalPixelsScope(const PhysicalPixelsScope&) = delete;
    PhysicalPixelsScope& operator=(const PhysicalPixelsScope&) = delete;

private:
    DPI_AWARENESS_CONTEXT previous_ = nullptr;
};

}  // namespace marivane
