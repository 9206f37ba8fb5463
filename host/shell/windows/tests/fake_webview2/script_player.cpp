#include "script_player.h"

#include "browser.h"
#include "runtime_log.h"

namespace fake_webview2 {

void load_script() {}
void start_script() {}

}  // namespace fake_webview2
