#pragma once
// Serves the app's origin on WebView2: a resource request for it gets the embedded asset (or a
// 404); a request for any other origin is left to the engine.
#include <string_view>

#include "shell/asset_table.h"
#include "webview2_abi.h"

namespace marivane::win {

void serve_app_asset(webview2::ICoreWebView2Environment& environment,
                     webview2::ICoreWebView2WebResourceRequestedEventArgs& args, const shell::AssetTable& assets,
                     std::string_view start_page);

}  // namespace marivane::win
