#pragma once
// The primary monitor copied through GDI: the path used where Desktop Duplication is unavailable.
#include <memory>

#include "../capture_platform.h"

namespace marivane {

// Fails when there is no primary monitor or its first copy cannot be made (another desktop
// shown, say), so an unusable screen is reported at once rather than at every attempt.
KindOr<std::unique_ptr<DesktopCapturer>> create_gdi_capturer();

}  // namespace marivane
