// The updater's HTTP client on Windows: WinHTTP, with its default certificate checks and redirects.
#include <windows.h>
#include <winhttp.h>

#include <memory>

#include "../http_client.h"
#include "wide_text.h"

namespace marivane::shell {
namespace {

struct InternetClose {
    void operator()(HINTERNET h) const { WinHttpCloseHandle(h); }
};
using Internet = std::unique_ptr<void, InternetClose>;

Error last_error(const char* step) { return Error{std::string(step) + " failed: " + system_error_text(GetLastError())}; }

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
        for (;;) {
            DWORD available = 0;
            if (!WinHttpQueryDataAvailable(req.get(), &available)) return last_error("reading the answer");
            if (available == 0) break;
            const size_t at = response.body.size();
            response.body.resize(at + available);
            DWORD read = 0;
            if (!WinHttpReadData(req.get(), response.body.data() + at, available, &read)) return last_error("reading the answer");
            response.body.resize(at + read);
            if (read == 0) break;
        }
        return response;
    }
};

}  // namespace

std::unique_ptr<HttpClient> make_platform_http_client() { return std::make_unique<WinHttpClient>(); }

}  // namespace marivane::shell
