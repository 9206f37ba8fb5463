// Placeholder until foreground-window inspection is in place: the fallback values.
#include "active_window.h"

namespace marivane {

Result<ActiveWindowInfo> get_active_window_info() { return ActiveWindowInfo{"Unknown", "", "", std::nullopt}; }

}  // namespace marivane
