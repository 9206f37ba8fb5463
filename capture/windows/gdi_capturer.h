#pragma once
// A rectangle of the desktop copied through GDI: the path used where Desktop Duplication is
// unavailable; and the monitor layout as GDI reports it.
#include <memory>
#include <vector>

#include "../capture_platform.h"

namespace marivane {

// Copies `area` (virtual-desktop coordinates, physical pixels). Fails when its first copy cannot
// be made (another desktop shown, say), so an unusable screen is reported at once rather than at
// every attempt.
KindOr<std::unique_ptr<DesktopCapturer>> create_gdi_capturer(const DesktopRect& area);

// Every monitor's rectangle in physical pixels and which one is primary.
std::vector<MonitorArea> gdi_monitors();

}  // namespace marivane
