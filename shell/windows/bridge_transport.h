#pragma once
// How the page script's calls reach the host on WebView2: each call is one web message (JSON
// text) from the page, each reply one web message back. The caller's origin is the engine's
// report of the sending document, never anything the page wrote.
// A byte-array value (a frame) does not travel as text: the host keeps the bytes and the reply
// names the address the page script fetches them from, once, on the app's origin:
//   {"id":N,"ok":true,"frame":"/__marivane/frame/<32 lower-case hex digits>"}
#include <optional>
#include <string>

#include "shell/command_router.h"
#include "shell/ipc_message.h"
#include "frame_store.h"
#include "webview2_abi.h"

namespace marivane::win {

struct ReceivedCall {
    shell::CallSource from;
    shell::IpcCall call;
};

// The call a web message carries; nothing (and one log line) for a malformed one.
std::optional<ReceivedCall> read_web_message_call(webview2::ICoreWebView2WebMessageReceivedEventArgs& args,
                                                  const std::string& window_label);

// Posts the reply to call `id` to the page; a byte-array value is kept in `frames` and named.
void post_web_message_reply(webview2::ICoreWebView2& webview, std::uint64_t id, const CommandReply& reply,
                            FrameStore& frames);

}  // namespace marivane::win
