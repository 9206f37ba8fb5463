/*
 * Decides where the agent's page may navigate and answers its dialogs without showing them. A
 * main-frame address outside the app goes to open_outside while the window stays where it is. A
 * request for a new window gets a short-lived page that passes its first address the same way.
 */
#include "agent_page.h"

#include <iostream>

#include "shell/opener_scope.h"
#include "shell/shell_texts.h"
#include "app_origin.h"

namespace marivane::shell {
namespace {

void log_dialog(const char* kind) {
    std::cerr << kShellTag << " answered a page " << kind << " without showing it\n";
}

// The page behind a window.open() or a link with a new-window target: it catches the first
// address, hands it on and deletes itself without loading anything.
class NewWindowCatcher final : public QWebEnginePage {
public:
    NewWindowCatcher(QWebEngineProfile* profile, ExternalOpener& opener, QObject* parent)
        : QWebEnginePage(profile, parent), opener_(opener) {}

protected:
    // deleteLater frees the object only once the event loop runs again, so done_ keeps a further
    // request from opening a second address. An app address is dropped: neither opened nor loaded.
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        if (!done_) {
            done_ = true;
            if (!is_app_url(url)) open_outside(opener_, url);
            deleteLater();
        }
        return false;
    }

private:
    ExternalOpener& opener_;
    bool done_ = false;
};

}  // namespace

void open_outside(ExternalOpener& opener, const QUrl& url) {
    open_outside(opener, url.toString(QUrl::FullyEncoded).toStdString());
}

AgentPage::AgentPage(QWebEngineProfile* profile, ExternalOpener& opener, QObject* parent)
    : QWebEnginePage(profile, parent), opener_(opener) {}

bool AgentPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool is_main_frame) {
    // Frames inside the page are not held to the app's origin here.
    if (!is_main_frame || is_app_url(url)) return true;
    open_outside(opener_, url);
    return false;
}

// The parent owns the catcher, so one that never receives an address is freed with this page.
QWebEnginePage* AgentPage::createWindow(WebWindowType) { return new NewWindowCatcher(profile(), opener_, this); }

void AgentPage::javaScriptAlert(const QUrl&, const QString&) { log_dialog("alert"); }

bool AgentPage::javaScriptConfirm(const QUrl&, const QString&) {
    log_dialog("confirm");
    // False is the answer the page would get from Cancel.
    return false;
}

bool AgentPage::javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) {
    log_dialog("prompt");
    return false;
}

QStringList AgentPage::chooseFiles(FileSelectionMode, const QStringList&, const QStringList&) { return {}; }

}  // namespace marivane::shell
