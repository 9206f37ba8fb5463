/*
 * Sorts requests by scheme, then resource type and path; other schemes pass untouched, and a
 * blocked request leaves a line on the error stream.
 */
#include "app_request_interceptor.h"

#include <iostream>

#include "app_origin.h"
#include "bridge_transport.h"

namespace marivane::shell {

void AppRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info) {
    const QUrl url = info.requestUrl();
    if (url.scheme() != QLatin1String(kAppScheme)) return;
    const auto type = info.resourceType();
    // A frame aimed at the bridge path also ends here, with the frame message.
    if (type == QWebEngineUrlRequestInfo::ResourceTypeSubFrame) {
        std::cerr << kFramedAppPageRefusedText << '\n';
        info.block(true);
        return;
    }
    if (url.path() == QLatin1String(kIpcPath) && type != QWebEngineUrlRequestInfo::ResourceTypeXhr) {
        std::cerr << kBridgeLoadRefusedText << static_cast<int>(type) << '\n';
        info.block(true);
    }
}

}  // namespace marivane::shell
