#pragma once
// Which rectangle of the virtual desktop the GDI path copies.
#include <optional>
#include <vector>

#include "capture_platform.h"

namespace marivane {

struct MonitorArea {
    DesktopRect rect;  // in virtual-desktop coordinates, as the screen DC uses them
    bool primary = false;
};

// The primary monitor's rectangle as it stands: monitors left of or above it have negative
// coordinates and never shift it, and the virtual desktop's bounds play no part. None when no
// monitor is marked primary or its rectangle is empty.
std::optional<DesktopRect> primary_monitor_rect(const std::vector<MonitorArea>& monitors);

}  // namespace marivane
