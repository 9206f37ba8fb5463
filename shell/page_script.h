#pragma once
// The script injected into the app's pages (see page_script.js).
#include <string>
#include <string_view>

namespace marivane::shell {

// The page script around the backend's transport: `transport_js` is a JavaScript expression
// for a function (messageText) => Promise<replyText>.
std::string page_script(std::string_view transport_js);

}  // namespace marivane::shell
