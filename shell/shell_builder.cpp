/*
 * Stores each choice and returns the builder for chaining; a repeated call replaces the earlier
 * opener or handler.
 */
#include "shell_builder.h"

#include <utility>

namespace marivane::shell {

ShellBuilder& ShellBuilder::plugin(OpenerPlugin opener) {
    opener_ = opener;
    return *this;
}

ShellBuilder& ShellBuilder::plugin(UpdaterPlugin) {
    updater_ = true;
    return *this;
}

ShellBuilder& ShellBuilder::invoke_handler(InvokeHandler handler) {
    handler_ = std::move(handler);
    return *this;
}

}  // namespace marivane::shell
