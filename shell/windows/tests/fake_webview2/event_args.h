#pragma once
// Event argument objects, one struct for every event kind: the texts, numbers and flags the host
// reads and writes through the interface's getters and setters, plus the deferral.
#include <functional>
#include <map>
#include <string>

#include "com_object.h"

namespace fake_webview2 {

struct Args : Object {
    std::map<std::string, std::wstring> texts;  // "Uri", "Source", "Message", ...
    std::map<std::string, long long> numbers;   // "Kind", "State", "VirtualKey", ...
    std::map<std::string, bool> flags;          // "Cancel", "Handled", "NewWindow", "Accepted", ...
    Object* request = nullptr;                  // WebResourceRequested: the request
    Object* response = nullptr;                 // WebResourceRequested: the response the host put
    bool deferral_taken = false;
    bool deferral_completed = false;
    std::function<void()> on_deferral_completed;
    ~Args() {
        if (request) release(request);
        if (response) release(response);
    }
};

// Argument objects of each event; one reference each.
Args* create_args(const std::string& event);
Object* create_request(const std::wstring& uri, const std::wstring& method);

// A response made by CreateWebResourceResponse.
struct Response : Object {
    HostRef content;  // the host's IStream, may be empty
    int status = 0;
    std::wstring reason;
    std::wstring headers;
};
Response* create_response(IStream* content, int status, const wchar_t* reason, const wchar_t* headers);


}  // namespace fake_webview2
