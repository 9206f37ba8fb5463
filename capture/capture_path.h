#pragma once
// Which way the screen is captured. Desktop Duplication comes first; where it cannot be set up
// at all (not implemented, unsupported desktop or session, access denied, no duplication free,
// a session that is disconnected, a device not on the output's adapter), GDI copies the primary
// monitor instead. The choice is made again whenever a capturer is created.
#include <cstdint>
#include <string>

#include "capture_platform.h"

namespace marivane {

enum class CapturePath { Duplication, Gdi };

// The failure a refused DuplicateOutput reports: the kind of its result code, and whether the
// fallback path may capture the display instead.
SetupFailure duplication_setup_failure(std::uint32_t hresult);

// The one diagnostic line written when a thread's capture path changes to `path`; `cause` is
// the duplication's failure that led to GDI.
std::string capture_path_line(CapturePath path, CaptureErrorKind cause);

}  // namespace marivane
