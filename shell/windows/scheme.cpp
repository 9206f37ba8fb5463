#include "scheme.h"

#include <windows.h>
#include <shlwapi.h>

#include <optional>
#include <string>

#include "app_origin.h"
#include "base/windows/wide_text.h"
#include "com_ref.h"

namespace marivane::win {
namespace {

namespace wv = webview2;

constexpr wchar_t kNoStore[] = L"Cache-Control: no-store\r\nContent-Type: ";
constexpr char kFrameType[] = "application/octet-stream";

struct Answer {
    int status = 404;
    const wchar_t* reason = L"Not Found";
    std::string type = "text/plain";
    const void* data = nullptr;
    std::size_t size = 0;
};

void respond(wv::ICoreWebView2Environment& environment, wv::ICoreWebView2WebResourceRequestedEventArgs& args,
             const Answer& answer) {
    ComRef<IStream> body;
    // The stream holds its own copy: the engine reads it later, on a thread of its own.
    if (answer.data)
        body = ComRef<IStream>::adopt(
            SHCreateMemStream(static_cast<const BYTE*>(answer.data), static_cast<UINT>(answer.size)));
    const std::wstring headers = kNoStore + widen(answer.type);
    ComRef<wv::ICoreWebView2WebResourceResponse> response;
    if (SUCCEEDED(environment.CreateWebResourceResponse(body.get(), answer.status, answer.reason, headers.c_str(),
                                                        response.put())))
        args.put_Response(response.get());
}

// The waiting frame a request names, taken out of the store; empty for anything but a GET of
// exactly a kept frame's address.
FrameBytes frame_for(wv::ICoreWebView2WebResourceRequest& request, std::string_view uri, std::string_view path,
                     FrameStore& frames) {
    CoTaskText method;
    if (FAILED(request.get_Method(method.put())) || std::wstring_view(method.get()) != L"GET") return {};
    // Exactly the address the page was given: a query, a fragment or another spelling of the
    // origin is not it.
    if (uri != std::string(kAppOrigin) + std::string(path)) return {};
    return frames.take(path);
}

}  // namespace

void serve_app_resource(wv::ICoreWebView2Environment& environment, wv::ICoreWebView2WebResourceRequestedEventArgs& args,
                        const shell::AssetTable& assets, std::string_view start_page, FrameStore& frames) {
    ComRef<wv::ICoreWebView2WebResourceRequest> request;
    CoTaskText uri;
    if (FAILED(args.get_Request(request.put())) || !request || FAILED(request->get_Uri(uri.put()))) return;
    const std::string url = narrow(uri.get());
    const auto key = asset_key_for(url, start_page);
    if (!key) return;  // not the app's origin: the engine handles it
    // What the answer points into lives until the response has its own copy.
    Answer answer;
    FrameBytes frame;
    std::optional<shell::Asset> asset;
    if (is_frame_path(*key)) {
        frame = frame_for(*request.get(), url, *key, frames);
        if (frame) answer = Answer{200, L"OK", kFrameType, frame->data(), frame->size()};
    } else if ((asset = assets.lookup(*key))) {
        answer = Answer{200, L"OK", asset->mime_type, asset->bytes.data(), asset->bytes.size()};
    }
    respond(environment, args, answer);
}

}  // namespace marivane::win
