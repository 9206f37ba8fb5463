#pragma once
// Serves the app's origin on WebView2: a resource request for it gets the embedded asset, or a
// waiting frame's bytes, or a 404; a request for any other origin is left to the engine.
#include <string_view>

#include "shell/asset_table.h"
#include "frame_store.h"
#include "webview2_abi.h"

namespace marivane::win {

// A frame is served once, to a GET of exactly its address (no query, no fragment), as
// application/octet-stream; anything else under the frame route is the same plain 404 as an
// unknown asset.
void serve_app_resource(webview2::ICoreWebView2Environment& environment,
                        webview2::ICoreWebView2WebResourceRequestedEventArgs& args, const shell::AssetTable& assets,
                        std::string_view start_page, FrameStore& frames);

}  // namespace marivane::win
