#include "monitor_layout.h"

namespace marivane {

std::optional<DesktopRect> primary_monitor_rect(const std::vector<MonitorArea>& monitors) {
    for (const MonitorArea& monitor : monitors) {
        if (!monitor.primary) continue;
        const DesktopRect& r = monitor.rect;
        if (r.right <= r.left || r.bottom <= r.top) return std::nullopt;
        return r;
    }
    return std::nullopt;
}

}  // namespace marivane
