#pragma once
// Serves the app's origin: the embedded assets, and the command calls of the page script
// (only those that carry this launch's bridge key).
#include <QWebEngineUrlSchemeHandler>

#include "shell/asset_table.h"
#include "shell/command_router.h"

namespace marivane::shell {

class AppSchemeHandler final : public QWebEngineUrlSchemeHandler {
public:
    AppSchemeHandler(const AssetTable& assets, CommandRouter& router, std::string window_label,
                     std::string bridge_key, QObject* parent);
    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    void serve_asset(QWebEngineUrlRequestJob* job);
    void serve_call(QWebEngineUrlRequestJob* job);

    const AssetTable& assets_;
    CommandRouter& router_;
    std::string window_label_;
    std::string bridge_key_;
};

}  // namespace marivane::shell
