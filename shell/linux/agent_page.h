#pragma once
// The main window's page: it never leaves the app's origin, never shows a modal dialog and
// opens new windows in the default browser instead.
#include <QWebEnginePage>

#include "shell/shell_ports.h"

namespace marivane::shell {

class AgentPage final : public QWebEnginePage {
public:
    AgentPage(QWebEngineProfile* profile, ExternalOpener& opener, QObject* parent = nullptr);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    void javaScriptAlert(const QUrl& origin, const QString& message) override;
    bool javaScriptConfirm(const QUrl& origin, const QString& message) override;
    bool javaScriptPrompt(const QUrl& origin, const QString& message, const QString& default_value,
                          QString* result) override;
    QStringList chooseFiles(FileSelectionMode mode, const QStringList& old_files,
                            const QStringList& accepted_mime_types) override;

private:
    ExternalOpener& opener_;
};

// Hands a main-frame address outside the app's origin to the default browser when the opener's
// scope allows it, and logs the refusal otherwise. The window itself never goes there.
void open_outside(ExternalOpener& opener, const QUrl& url);

}  // namespace marivane::shell
