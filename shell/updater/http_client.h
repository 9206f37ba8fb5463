#pragma once
// The updater's HTTP client: libcurl on Linux, WinHTTP on Windows. HTTPS certificates are checked.
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"

namespace marivane::shell {

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The most answer-body bytes kept: a longer (or longer-announced) body fails the request as
    // soon as that is known, so a hostile server cannot make the client buffer without end.
    size_t max_body_bytes = 1 << 20;
};

struct HttpResponse {
    long status = 0;
    std::string body;
    std::string location;  // the Location header of a redirect, as sent
};

class HttpClient {
public:
    virtual ~HttpClient() = default;
    // One exchange. Redirects are not followed (the caller decides, see update_fetch.h): a 3xx
    // answer comes back with its Location. Fails with the transport's error text when no answer
    // arrives, and with updater_texts::body_too_large() when the body passes the limit.
    virtual Result<HttpResponse> send(const HttpRequest& request) = 0;
};

std::unique_ptr<HttpClient> make_platform_http_client();

}  // namespace marivane::shell
