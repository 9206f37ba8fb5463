#pragma once
#include <memory>
#include <vector>

#include "capture_platform.h"

namespace marivane {

// Every usable output, adapter by adapter and output by output. Once an adapter runs out of
// outputs, the next adapter must yield one at once or the list ends there.
KindOr<std::vector<std::unique_ptr<CaptureDisplay>>> enumerate_displays(CapturePlatform& platform);

}  // namespace marivane
