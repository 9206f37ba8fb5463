#pragma once
// The updater's HTTP client: libcurl on Linux, WinHTTP on Windows. HTTPS certificates are checked.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../../result.h"

namespace marivane::shell {

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

struct HttpResponse {
    long status = 0;
    std::string body;
};

class HttpClient {
public:
    virtual ~HttpClient() = default;
    // Follows redirects; fails with the transport's error text when no answer arrives.
    virtual Result<HttpResponse> send(const HttpRequest& request) = 0;
};

std::unique_ptr<HttpClient> make_platform_http_client();

}  // namespace marivane::shell
