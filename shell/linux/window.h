#pragma once
// The window's web view. It shows none of the engine's own context menu (back, reload, save
// page, view source...): a right click on the page does nothing, and one in a text field
// offers only the editing actions.
#include <QWebEngineView>

namespace marivane::shell {

class AgentView final : public QWebEngineView {
public:
    using QWebEngineView::QWebEngineView;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
};

}  // namespace marivane::shell
