#pragma once
#include "base/result.h"
#include "active_window_info.h"

namespace marivane {

// Describes the foreground window; failures become the fallback values, never an error.
Result<ActiveWindowInfo> get_active_window_info();

}  // namespace marivane
