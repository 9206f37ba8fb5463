#include "scheme.h"

#include <windows.h>
#include <shlwapi.h>

#include <string>

#include "app_origin.h"
#include "base/windows/wide_text.h"
#include "com_ref.h"

namespace marivane::win {

void serve_app_asset(webview2::ICoreWebView2Environment& environment,
                     webview2::ICoreWebView2WebResourceRequestedEventArgs& args, const shell::AssetTable& assets,
                     std::string_view start_page) {
    namespace wv = webview2;
    ComRef<wv::ICoreWebView2WebResourceRequest> request;
    CoTaskText uri;
    if (FAILED(args.get_Request(request.put())) || !request || FAILED(request->get_Uri(uri.put()))) return;
    const auto key = asset_key_for(narrow(uri.get()), start_page);
    if (!key) return;  // not the app's origin: the engine handles it
    const auto asset = assets.lookup(*key);
    ComRef<IStream> body;
    std::wstring headers = L"Cache-Control: no-store\r\nContent-Type: ";
    int status = 404;
    const wchar_t* reason = L"Not Found";
    if (asset) {
        body = ComRef<IStream>::adopt(SHCreateMemStream(reinterpret_cast<const BYTE*>(asset->bytes.data()),
                                                        static_cast<UINT>(asset->bytes.size())));
        headers += widen(asset->mime_type);
        status = 200;
        reason = L"OK";
    } else {
        headers += L"text/plain";
    }
    ComRef<wv::ICoreWebView2WebResourceResponse> response;
    if (SUCCEEDED(environment.CreateWebResourceResponse(body.get(), status, reason, headers.c_str(), response.put())))
        args.put_Response(response.get());
}

}  // namespace marivane::win
