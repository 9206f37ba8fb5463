/*
 * Replaces the engine's context menu with a small editing menu, built anew for each right click in
 * an editable field. Elsewhere the event is accepted and nothing is shown.
 */
#include "window.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QWebEngineContextMenuRequest>

namespace marivane::shell {
namespace {

struct EditAction {
    QWebEnginePage::WebAction action;
    QWebEngineContextMenuRequest::EditFlag allowed_when;
};

constexpr EditAction kEditActions[] = {
    {QWebEnginePage::Cut, QWebEngineContextMenuRequest::CanCut},
    {QWebEnginePage::Copy, QWebEngineContextMenuRequest::CanCopy},
    {QWebEnginePage::Paste, QWebEngineContextMenuRequest::CanPaste},
    {QWebEnginePage::SelectAll, QWebEngineContextMenuRequest::CanSelectAll},
};

}  // namespace

void AgentView::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    const QWebEngineContextMenuRequest* request = lastContextMenuRequest();
    if (request == nullptr || !request->isContentEditable() || page() == nullptr) return;
    auto* menu = new QMenu(this);
    // popup() returns at once, so the menu has to outlive this function; it lives on the heap and
    // deletes itself when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const EditAction& item : kEditActions) {
        QAction* action = page()->action(item.action);
        // The page's shared actions: enabled as this field allows (a password field copies nothing).
        action->setEnabled(request->editFlags().testFlag(item.allowed_when));
        // The menu does not take ownership of the action, so deleting the menu leaves the page's
        // action usable for the next one.
        menu->addAction(action);
    }
    menu->popup(event->globalPos());
}

}  // namespace marivane::shell
