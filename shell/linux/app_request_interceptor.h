#pragma once
// Looks at every request of the agent's page before it is made. Only the page script's
// XMLHttpRequest may reach the bridge: a style sheet, image, frame, script, media, beacon or
// prefetch load of the bridge's address is blocked before the scheme handler sees it, and no
// app page is ever loaded inside a frame (the page's own policy cannot say so from a meta tag).
#include <QWebEngineUrlRequestInterceptor>

namespace marivane::shell {

class AppRequestInterceptor final : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;
};

}  // namespace marivane::shell
