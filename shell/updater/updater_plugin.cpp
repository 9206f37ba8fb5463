// The updater's commands: argument decoding and reply encoding around UpdaterService.
#include "updater_plugin.h"

#include <cstdint>
#include <memory>
#include <optional>

#include "updater_service.h"
#include "updater_texts.h"

namespace marivane::shell {
namespace {

namespace texts = updater_texts;
using nlohmann::json;

void reply_error(const ReplySink& reply, const std::string& text) { reply({false, json(text).dump()}); }

std::optional<int> handle_argument(const json& args) {
    if (!args.is_object()) return std::nullopt;
    const auto it = args.find("handle");
    if (it == args.end() || !it->is_number_integer()) return std::nullopt;
    const auto value = it->get<long long>();
    if (value < 0 || value > INT32_MAX) return std::nullopt;
    return static_cast<int>(value);
}

json description_json(const UpdateDescription& d) {
    return json{{"handle", d.handle},
                {"version", d.version},
                {"currentVersion", d.current_version},
                {"notes", d.notes ? json(*d.notes) : json(nullptr)},
                {"pubDate", d.pub_date ? json(*d.pub_date) : json(nullptr)}};
}

using HandleStep = Result<Unit> (UpdaterService::*)(int);

BuiltinHandler handle_command(const std::shared_ptr<UpdaterService>& service, HandleStep step, bool installs) {
    return [service, step, installs](const json& args, const ReplySink& reply) {
        const auto handle = handle_argument(args);
        if (!handle) {
            reply_error(reply, std::string(texts::kHandleArgument));
            return;
        }
        auto result = ((*service).*step)(*handle);
        if (!result) {
            reply_error(reply, result.error());
            return;
        }
        // After an install the process moves to the new version before anything is answered, as
        // the Windows installer's hand-over always did: the page's update flow must not go on to
        // a next step in a process that is about to be replaced. The reply below is sent only
        // when the hand-over returned (it failed).
        if (installs) service->finish_install();
        reply({true, "null"});
    };
}

}  // namespace

std::map<std::string, BuiltinHandler> updater_commands(const UpdaterSettings& settings, UpdateTarget target,
                                                       std::unique_ptr<HttpClient> http,
                                                       std::unique_ptr<PackageInstaller> installer) {
    auto service = std::make_shared<UpdaterService>(settings, std::move(target), std::move(http), std::move(installer));
    std::map<std::string, BuiltinHandler> commands;
    commands["check"] = [service](const json&, const ReplySink& reply) {
        auto result = service->check();
        if (!result) {
            reply_error(reply, result.error());
            return;
        }
        reply({true, result.value() ? description_json(*result.value()).dump() : "null"});
    };
    commands["download"] = handle_command(service, &UpdaterService::download, false);
    commands["install"] = handle_command(service, &UpdaterService::install, true);
    commands["download_and_install"] = handle_command(service, &UpdaterService::download_and_install, true);
    return commands;
}

}  // namespace marivane::shell
