#pragma once
// How the page script's calls reach the host on this engine, and what the host asks of them:
// a POST XMLHttpRequest to the IPC path of the app's origin, carrying this launch's bridge key
// and the call in request headers. Any other load of that path (a style sheet, image, frame,
// beacon or a redirect from elsewhere) never runs a command.
#include <QByteArray>
#include <QMap>
#include <string>
#include <string_view>

namespace marivane::shell {

inline constexpr const char* kBridgeKeyHeader = "x-marivane-key";
inline constexpr const char* kBridgeCallHeader = "x-marivane-call";
inline constexpr const char* kBridgeMethod = "POST";
// The reply type of a byte-array value sent as raw bytes.
inline constexpr const char* kBinaryReplyType = "application/octet-stream";

inline constexpr std::string_view kBridgeRefusedText =
    "[Shell] refused a bridge call that did not carry the page script's key";
inline constexpr std::string_view kBridgeLoadRefusedText =
    "[Shell] refused a load of the bridge that was not the page script's request, resource type ";
inline constexpr std::string_view kFramedAppPageRefusedText = "[Shell] refused to load an app page inside a frame";

// A fresh random key for this launch (hex), from the system's secure generator.
std::string new_bridge_key();

// True when `headers` carry `key` (the header name compared without case; the value in
// constant time).
bool carries_bridge_key(const QMap<QByteArray, QByteArray>& headers, std::string_view key);

// The percent-decoded call text of `headers`, empty when there is none.
std::string bridge_call_text(const QMap<QByteArray, QByteArray>& headers);

// The page script's transport bound to `key`: a JavaScript expression for
// (messageText) => Promise<replyText>.
std::string xhr_transport_script(std::string_view key);

}  // namespace marivane::shell
