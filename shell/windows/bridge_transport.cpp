#include "bridge_transport.h"

#include <iostream>
#include <string_view>

#include "app_origin.h"
#include "base/windows/wide_text.h"
#include "com_ref.h"
#include "shell/shell_texts.h"
#include "webview2_texts.h"

namespace marivane::win {
namespace {

// The reply naming a kept frame (the path is hex digits and slashes: nothing to escape).
std::string encode_frame_reply(std::uint64_t id, std::string_view frame_path) {
    return "{\"id\":" + std::to_string(id) + ",\"ok\":true,\"frame\":\"" + std::string(frame_path) + "\"}";
}

}  // namespace

std::optional<ReceivedCall> read_web_message_call(webview2::ICoreWebView2WebMessageReceivedEventArgs& args,
                                                  const std::string& window_label) {
    CoTaskText source, text;
    args.get_Source(source.put());
    if (FAILED(args.TryGetWebMessageAsString(text.put()))) {
        std::cerr << shell::kShellTag << ' ' << shell::kMalformedCallText << '\n';
        return std::nullopt;
    }
    auto call = shell::parse_ipc_call(narrow(text.get()));
    if (!call) {
        std::cerr << shell::kShellTag << ' ' << call.error() << '\n';
        return std::nullopt;
    }
    return ReceivedCall{shell::CallSource{window_label, origin_of(narrow(source.get())).value_or("")},
                        std::move(call.value())};
}

void post_web_message_reply(webview2::ICoreWebView2& webview, std::uint64_t id, const CommandReply& reply,
                            FrameStore& frames) {
    std::optional<std::string> frame;
    if (reply.ok && reply.bytes) {
        frame = frames.keep(reply.bytes);
        // Without a name from the generator the bytes still reach the page, as a number array.
        if (!frame) std::cerr << shell::kShellTag << ' ' << kFrameNameFailedText << '\n';
    }
    const std::wstring message = widen(frame ? encode_frame_reply(id, *frame) : shell::encode_ipc_reply(id, reply));
    webview.PostWebMessageAsString(message.c_str());
}

}  // namespace marivane::win
