#include "bridge_transport.h"

#include <iostream>

#include "app_origin.h"
#include "base/windows/wide_text.h"
#include "com_ref.h"
#include "shell/shell_texts.h"

namespace marivane::win {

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

void post_web_message_reply(webview2::ICoreWebView2& webview, std::uint64_t id, const CommandReply& reply) {
    const std::wstring message = widen(shell::encode_ipc_reply(id, reply));
    webview.PostWebMessageAsString(message.c_str());
}

}  // namespace marivane::win
