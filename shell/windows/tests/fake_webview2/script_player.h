#pragma once
// The script the stand-in plays (MARIVANE_FAKE_WEBVIEW2_SCRIPT): set-up lines read before the host
// asks for anything, then steps played one after the other from the host's message loop. Without
// a script the stand-in only loads the start page and stays until the window closes.
namespace fake_webview2 {

void load_script();
void start_script();

}  // namespace fake_webview2
