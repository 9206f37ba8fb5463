/*
 * Turns page messages into calls and replies into message text; parsing checks the shape, not
 * whether the command exists.
 */
#include "ipc_message.h"

#include "shell_texts.h"

namespace marivane::shell {

Result<IpcCall> parse_ipc_call(std::string_view text) {
    const auto message = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    // With exceptions off, bad syntax yields a discarded value, which is not an object either.
    if (!message.is_object()) return Error{std::string(kMalformedCallText)};
    const auto id = message.find("id");
    const auto cmd = message.find("cmd");
    // A negative or fractional id is refused, as it would not fit the unsigned field.
    if (id == message.end() || !id->is_number_unsigned() || cmd == message.end() || !cmd->is_string()) {
        return Error{std::string(kMalformedCallText)};
    }
    IpcCall call;
    call.id = id->get<std::uint64_t>();
    call.cmd = cmd->get<std::string>();
    if (const auto args = message.find("args"); args != message.end() && !args->is_null()) {
        call.args = *args;
    }
    return call;
}

std::string encode_ipc_reply(std::uint64_t id, const CommandReply& reply) {
    std::string text;
    // A byte takes up to three digits and a comma, hence four; 64 covers the envelope and a
    // 20-digit id.
    text.reserve((reply.bytes ? reply.bytes->size() * 4 : reply.json.size()) + 64);
    text += "{\"id\":";
    text += std::to_string(id);
    text += ",\"ok\":";
    text += reply.ok ? "true,\"value\":" : "false,\"error\":";
    append_reply_value_json(text, reply);
    text += '}';
    return text;
}

}  // namespace marivane::shell
