/*
 * Takes each page call through a fixed order of checks to a reply: the origin first, then, for
 * names with the built-in prefix, the permission check and the split into group and command, and
 * otherwise the native handler. Built-in commands are answered from the app context or through the
 * window, opener and task ports. Updater handlers run in the background and answer through the
 * main thread. The context is held by reference, so it must outlive the router.
 */
#include "command_router.h"

#include <array>
#include <utility>

#include "opener_scope.h"
#include "shell_texts.h"

namespace marivane::shell {
namespace {

constexpr std::string_view kBuiltinPrefix = "plugin:";
// Groups of the shell's own that are granted but whose commands the agent never calls.
constexpr std::array<std::string_view, 9> kCoreGroups{"app",  "event",     "image", "menu",   "path",
                                                      "resources", "tray", "webview", "window"};

CommandReply value(const nlohmann::json& v) { return {true, v.dump()}; }
// The text becomes a quoted, escaped JSON string, because the reply format wants a JSON value
// after "error".
CommandReply error(std::string_view text) { return {false, nlohmann::json(std::string(text)).dump()}; }
const CommandReply kNull{true, "null"};

// Decides only which error an unhandled command gets: "not supported" for a listed group, "not
// found" for an unlisted one.
bool is_core_group(std::string_view group) {
    for (std::string_view core : kCoreGroups) {
        if (core == group) return true;
    }
    return false;
}

}  // namespace

// Without an updater in the builder the given handlers are dropped, so the lookup in run_builtin
// finds nothing and answers "not found".
CommandRouter::CommandRouter(const AppContext& context, std::string app_origin, const ShellBuilder& builder,
                             ShellPorts ports, std::map<std::string, BuiltinHandler> updater_handlers)
    : context_(context),
      app_origin_(std::move(app_origin)),
      native_(builder.handler()),
      opener_registered_(builder.opener().has_value()),
      ports_(ports),
      updater_(builder.has_updater() ? std::move(updater_handlers) : std::map<std::string, BuiltinHandler>{}) {}

void CommandRouter::handle(const CallSource& source, const IpcCall& call, const ReplySink& reply) {
    const bool page_is_local = is_app_origin(source.origin);
    if (!page_is_local) {
        reply(error(not_allowed_by_acl_text(call.cmd)));
        return;
    }
    const std::string_view name = call.cmd;
    if (name.starts_with(kBuiltinPrefix)) {
        // The permission is looked up under the whole name, prefix included, and before the name
        // is split, so a malformed name without permission gets the permission error.
        if (!context_.permissions.allows(source.window_label, page_is_local, name)) {
            reply(error(not_allowed_by_acl_text(name)));
            return;
        }
        // For "plugin:app|version" the rest is "app|version" and the bar is at 3, giving group
        // "app" and command "version". A second bar would stay in the command.
        const std::string_view rest = name.substr(kBuiltinPrefix.size());
        const auto bar = rest.find('|');
        if (bar == std::string_view::npos) {
            reply(error(command_not_found_text(name)));
            return;
        }
        run_builtin(rest.substr(0, bar), rest.substr(bar + 1), call, reply);
        return;
    }
    // A false return leaves the reply to this method. After true nothing more is sent here, so the
    // handler has to answer.
    if (!native_(CommandCall{name, &call.args}, reply)) {
        reply(error(command_not_found_text(name)));
    }
}

// A branch that answers must return, since falling out of the chain sends the "not supported"
// error and would make a second reply.
void CommandRouter::run_builtin(std::string_view group, std::string_view command, const IpcCall& call,
                                const ReplySink& reply) {
    if (group == "app") {
        if (command == "version") return reply(value(context_.version));
        if (command == "name") return reply(value(context_.product_name));
        if (command == "identifier") return reply(value(context_.identifier));
    } else if (group == "window") {
        if (command == "close") {
            reply(kNull);
            // After the reply is on its way; the event loop ends with the window.
            ports_.tasks.post_to_main([&window = ports_.window] { window.close(); });
            return;
        }
        if (command == "minimize") {
            ports_.window.minimize();
            return reply(kNull);
        }
        if (command == "start_dragging") {
            auto result = ports_.window.start_dragging();
            return reply(result.ok() ? kNull : error(result.error()));
        }
    } else if (group == "opener") {
        // Without a registered opener its commands look unknown. With one, a command other than
        // open_url falls through to "not supported".
        if (!opener_registered_) return reply(error(command_not_found_text(call.cmd)));
        if (command == "open_url") return open_url(call.args, reply);
    } else if (group == "updater") {
        const auto found = updater_.find(std::string(command));
        if (found == updater_.end()) return reply(error(command_not_found_text(call.cmd)));
        // The updater's work may block on the network: it runs on a worker, and its reply is
        // delivered on the main thread like every other.
        TaskRunner& tasks = ports_.tasks;
        // The job can outlive this call, so handler, arguments and reply are captured by value.
        // The task runner is captured by reference and must still exist when the handler reports
        // its result.
        ports_.tasks.run_in_background([handler = found->second, args = call.args, reply, &tasks] {
            handler(args, [reply, &tasks](CommandReply result) {
                tasks.post_to_main([reply, result = std::move(result)] { reply(result); });
            });
        });
        return;
    } else if (!is_core_group(group)) {
        return reply(error(command_not_found_text(call.cmd)));
    }
    reply(error(not_supported_text(call.cmd)));
}

void CommandRouter::open_url(const nlohmann::json& args, const ReplySink& reply) {
    const auto url = args.is_object() ? args.find("url") : args.end();
    // Also covers arguments that are not an object and a "url" that is not a string, so the get
    // below cannot throw on a wrong type.
    if (!args.is_object() || url == args.end() || !url->is_string()) {
        return reply(error(kUrlArgumentText));
    }
    const std::string address = url->get<std::string>();
    // The scope is checked before the opener is called; a refused address goes back in the error
    // text.
    if (!opener_scope_allows(address)) return reply(error(open_url_refused_text(address)));
    auto result = ports_.opener.open(address);
    reply(result.ok() ? kNull : error(result.error()));
}

}  // namespace marivane::shell
