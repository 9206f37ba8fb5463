// The updater's HTTP client on Windows: WinHTTP, with its default certificate checks. Redirects
// are handed back to the caller; the body is kept only up to the request's limit.
#include <windows.h>
#include <winhttp.h>

#include <cwchar>
#include <memory>
#include <optional>

#include "shell/updater/http_client.h"
#include "shell/updater/updater_texts.h"
#include "system_error_text.h"

namespace marivane::shell {
namespace {

struct InternetClose {
    void operator()(HINTERNET h) const { WinHttpCloseHandle(h); }
};
using Internet = std::unique_ptr<void, InternetClose>;

Error last_error(const char* step) { return Error{std::string(step) + " failed: " + system_error_text(GetLastError())}; }

// A text header of the answer; nothing when it is absent.
std::optional<std::wstring> text_header(HINTERNET request, DWORD query) {
    DWORD size = 0;
    WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
    std::wstring value(size / sizeof(wchar_t), L'\0');
    if (!WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size, WINHTTP_NO_HEADER_INDEX)) {
        return std::nullopt;
    }
    value.resize(size / sizeof(wchar_t));
    return value;
}

// The announced body size is larger than `limit` (an unreadable announcement counts as too large).
bool announced_too_large(HINTERNET request, size_t limit) {
    const auto length = text_header(request, WINHTTP_QUERY_CONTENT_LENGTH);
    if (!length) return false;
    wchar_t* end = nullptr;
    const unsigned long long announced = std::wcstoull(length->c_str(), &end, 10);
    return end == length->c_str() || *end != L'\0' || announced > limit;
}

class WinHttpClient final : public HttpClient {
public:
    Result<HttpResponse> send(const HttpRequest& request) override {
        const std::wstring url = widen(request.url);
        URL_COMPONENTS parts{};
        parts.dwStructSize = sizeof parts;
        parts.dwHostNameLength = static_cast<DWORD>(-1);
        parts.dwUrlPathLength = static_cast<DWORD>(-1);
        parts.dwExtraInfoLength = static_cast<DWORD>(-1);
        parts.dwSchemeLength = static_cast<DWORD>(-1);
        if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) return last_error("reading the address");
        // Only web addresses, as on Linux.
        if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
            return Error{"only http and https addresses are fetched"};
        }
        const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
        std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
        path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
        if (path.empty()) path = L"/";

        Internet session(WinHttpOpen(L"marivane-desktop-agent", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                     WINHTTP_NO_PROXY_BYPASS, 0));
        if (!session) return last_error("opening the HTTP session");
        // Resolve: system default; connect and send: 30 s; a receive that stalls for a minute fails.
        WinHttpSetTimeouts(session.get(), 0, 30000, 30000, 60000);
        Internet connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
        if (!connection) return last_error("connecting");
        const std::wstring method = widen(request.method);
        Internet req(WinHttpOpenRequest(connection.get(), method.c_str(), path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                        WINHTTP_DEFAULT_ACCEPT_TYPES,
                                        parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
        if (!req) return last_error("opening the request");
        // Redirects go back to the caller, whose rules see every address (update_fetch.h).
        DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
        if (!WinHttpSetOption(req.get(), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never)) {
            return last_error("turning redirects off");
        }

        std::wstring headers;
        for (const auto& [name, value] : request.headers) headers += widen(name) + L": " + widen(value) + L"\r\n";
        void* body = request.body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(request.body.data());
        const DWORD body_size = static_cast<DWORD>(request.body.size());
        if (!WinHttpSendRequest(req.get(), headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                                headers.empty() ? 0 : static_cast<DWORD>(-1L), body, body_size, body_size, 0)) {
            return last_error("sending the request");
        }
        if (!WinHttpReceiveResponse(req.get(), nullptr)) return last_error("receiving the answer");

        HttpResponse response;
        DWORD status = 0;
        DWORD size = sizeof status;
        if (!WinHttpQueryHeaders(req.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                                 &status, &size, WINHTTP_NO_HEADER_INDEX)) {
            return last_error("reading the status");
        }
        response.status = static_cast<long>(status);
        if (status >= 300 && status < 400) {
            if (auto location = text_header(req.get(), WINHTTP_QUERY_LOCATION)) response.location = narrow(*location);
        }
        // Too large: refused on the announcement, else reading stops at the limit; closing the
        // request then drops the connection with the rest unread.
        const size_t limit = request.max_body_bytes;
        if (announced_too_large(req.get(), limit)) return Error{updater_texts::body_too_large(limit)};
        std::string chunk(64 * 1024, '\0');
        for (;;) {
            DWORD read = 0;
            if (!WinHttpReadData(req.get(), chunk.data(), static_cast<DWORD>(chunk.size()), &read)) return last_error("reading the answer");
            if (read == 0) break;
            if (read > limit - response.body.size()) return Error{updater_texts::body_too_large(limit)};
            response.body.append(chunk.data(), read);
        }
        return response;
    }
};

}  // namespace

std::unique_ptr<HttpClient> make_platform_http_client() { return std::make_unique<WinHttpClient>(); }

}  // namespace marivane::shell
