#pragma once
// The page <-> host message format, the same for every engine backend.
//   call:  {"id": <number>, "cmd": "<command name>", "args": {<arguments>}}
//   reply: {"id": <number>, "ok": true, "value": <JSON value>}
//          {"id": <number>, "ok": false, "error": <JSON string>}
// A reply is built by concatenation, so a large value (a frame as a byte array) is not copied
// through a JSON tree on its way out.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/command_bridge.h"
#include "base/result.h"

namespace marivane::shell {

struct IpcCall {
    std::uint64_t id = 0;
    std::string cmd;
    nlohmann::json args = nlohmann::json::object();  // an absent "args" is an empty object
};

// The call in `text`, or kMalformedCallText.
Result<IpcCall> parse_ipc_call(std::string_view text);

std::string encode_ipc_reply(std::uint64_t id, const CommandReply& reply);

}  // namespace marivane::shell
