#pragma once
// The local origin the app's pages are served from.
#include <QUrl>

namespace marivane::shell {

inline constexpr const char* kAppScheme = "marivane";
inline constexpr const char* kAppHost = "app";
inline constexpr const char* kAppOrigin = "marivane://app";
inline constexpr const char* kIpcPath = "/__marivane/ipc";

inline bool is_app_url(const QUrl& url) {
    return url.scheme() == QLatin1String(kAppScheme) && url.host() == QLatin1String(kAppHost) && url.port() == -1 &&
           url.userInfo().isEmpty();
}

}  // namespace marivane::shell
