// The updater's HTTP client on Linux: libcurl, certificate and host name checks on (its defaults).
// Redirects are handed back to the caller; the body is kept only up to the request's limit.
#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "shell/updater/http_client.h"
#include "shell/updater/updater_texts.h"

namespace marivane::shell {
namespace {

struct EasyFree {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListFree {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct BodySink {
    std::string& body;
    size_t limit;
    bool too_large = false;
};

// Returning less than was given makes libcurl end the transfer: nothing past the limit is kept.
size_t append_body(char* data, size_t size, size_t count, void* user) {
    auto& sink = *static_cast<BodySink*>(user);
    const size_t bytes = size * count;
    if (bytes > sink.limit - sink.body.size()) {
        sink.too_large = true;
        return 0;
    }
    sink.body.append(data, bytes);
    return bytes;
}

class CurlHttpClient final : public HttpClient {
public:
    CurlHttpClient() {
        static std::once_flag once;
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    }

    Result<HttpResponse> send(const HttpRequest& request) override {
        std::unique_ptr<CURL, EasyFree> curl(curl_easy_init());
        if (!curl) return Error{"cannot start an HTTP request"};
        CURL* c = curl.get();
        std::unique_ptr<curl_slist, ListFree> headers;
        for (const auto& [name, value] : request.headers) {
            curl_slist* grown = curl_slist_append(headers.get(), (name + ": " + value).c_str());
            if (!grown) return Error{"cannot start an HTTP request"};
            headers.release();
            headers.reset(grown);
        }
        HttpResponse response;
        char error_text[CURL_ERROR_SIZE] = "";
        curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
        BodySink sink{response.body, request.max_body_bytes};
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, append_body);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
        // A body announced as too large is refused before any of it is read.
        curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_body_bytes));
        // Redirects go back to the caller, whose rules see every address (update_fetch.h).
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
        // Only web addresses: a manifest must not make the agent read files or other protocols.
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
        // A stalled transfer (under 1 byte/s for a minute) is given up rather than hanging the worker.
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
        if (request.method != "GET") {
            curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        }
        const CURLcode code = curl_easy_perform(c);
        if (sink.too_large || code == CURLE_FILESIZE_EXCEEDED) return Error{updater_texts::body_too_large(request.max_body_bytes)};
        if (code != CURLE_OK) return Error{error_text[0] ? std::string(error_text) : curl_easy_strerror(code)};
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
        curl_header* location = nullptr;
        if (response.status >= 300 && response.status < 400 &&
            curl_easy_header(c, "Location", 0, CURLH_HEADER, -1, &location) == CURLHE_OK) {
            response.location = location->value;
        }
        return response;
    }
};

}  // namespace

std::unique_ptr<HttpClient> make_platform_http_client() { return std::make_unique<CurlHttpClient>(); }

}  // namespace marivane::shell
