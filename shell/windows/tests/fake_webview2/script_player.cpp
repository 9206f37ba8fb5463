#include "script_player.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "browser.h"
#include "main_thread.h"
#include "png_check.h"
#include "runtime_log.h"

namespace fake_webview2 {
namespace {

using nlohmann::json;
using Done = std::function<void(bool ok, std::string why)>;

constexpr unsigned kStepTimeoutMs = 20'000;
constexpr unsigned kPollMs = 50;
// Ample for a host worker's short task (an updater command that fails at once) to post its reply.
constexpr unsigned kReplyQueuedMs = 500;
constexpr char kAppPage[] = "http://marivane.localhost/index.html";
constexpr char kAppRoot[] = "http://marivane.localhost/";

std::vector<std::string> g_steps;
size_t g_next = 0;
int g_passed = 0, g_failed = 0;
unsigned g_generation = 0;
std::uint64_t g_next_call_id = 1000;

std::string trim(std::string s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    return s.substr(i);
}

std::vector<std::string> words(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

HRESULT parse_hresult(const std::string& s) { return static_cast<HRESULT>(std::stoul(s, nullptr, 0)); }

// Waits until `ready` holds, polling from the host's loop.
void wait_until(std::function<bool()> ready, std::function<void()> then) {
    if (ready()) {
        then();
        return;
    }
    post_after(kPollMs, [ready, then] { wait_until(ready, then); });
}

void run_next();

void finish_step(unsigned generation, const std::string& step, bool ok, const std::string& why) {
    if (generation != g_generation) return;  // timed out already
    ++g_generation;
    if (ok) {
        ++g_passed;
        log_line(kPassPrefix + step);
    } else {
        ++g_failed;
        log_line(kFailPrefix + step + ": " + why);
    }
    // The last step may have ended the host's loop (a close): report at once, not from the loop.
    if (g_next >= g_steps.size()) {
        run_next();
        return;
    }
    post(run_next);
}

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string header_value(const std::string& headers, const std::string& name) {
    std::istringstream in(headers);
    for (std::string line; std::getline(in, line);) {
        line = trim(line);
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string key = line.substr(0, colon);
        std::transform(key.begin(), key.end(), key.begin(), ::tolower);
        std::string want = name;
        std::transform(want.begin(), want.end(), want.begin(), ::tolower);
        if (key == want) return trim(line.substr(colon + 1));
    }
    return {};
}

// Content types the browser needs for each kind of file (independent of the host's own table).
std::string expected_type(const std::string& path) {
    static const std::pair<const char*, const char*> kTypes[] = {
        {".html", "text/html"}, {".js", "text/javascript"}, {".css", "text/css"}, {".svg", "image/svg+xml"},
        {".png", "image/png"},  {".json", "application/json"}, {".ico", "image/x-icon"},
        {".woff2", "font/woff2"}};
    for (const auto& [ext, type] : kTypes)
        if (path.ends_with(ext)) return type;
    return "?";
}

// resource URL STATUS [TYPE] [FILE-RELATIVE-TO-ASSETS]
void check_resource(const std::string& url, int status, const std::string& type, const std::string& asset, Done done) {
    request_resource(widen(url), [=](Loaded got) {
        if (!got.answered) return done(false, "the host did not answer " + url + " (the runtime would use the network)");
        if (got.status != status) return done(false, url + " status " + std::to_string(got.status));
        const std::string content_type = header_value(got.headers, "Content-Type");
        if (!type.empty() && content_type.rfind(type, 0) != 0) return done(false, url + " Content-Type " + content_type);
        if (!asset.empty()) {
            const auto file = std::filesystem::path(variable("MARIVANE_FAKE_WEBVIEW2_ASSETS")) / asset;
            const std::string want = read_file(file);
            if (want.empty()) return done(false, "no asset file " + file.string());
            if (got.body != want)
                return done(false, url + " body differs from " + asset + " (" + std::to_string(got.body.size()) +
                                       " / " + std::to_string(want.size()) + " bytes)");
        }
        done(true, "");
    });
}

// Every file of the UI build, each through the same exchange with the host: the call sequence
// gets that exchange once, so that it does not change with the number of files.
void check_all_assets(Done done) {
    const std::filesystem::path root = variable("MARIVANE_FAKE_WEBVIEW2_ASSETS");
    auto files = std::make_shared<std::vector<std::string>>();
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec); !ec && it != std::filesystem::end(it); ++it)
        if (it->is_regular_file()) files->push_back(std::filesystem::relative(it->path(), root).generic_string());
    std::sort(files->begin(), files->end());
    if (files->empty()) return done(false, "no assets under " + root.string());
    auto first_calls = std::make_shared<std::vector<std::string>>();
    auto next = std::make_shared<std::function<void(size_t)>>();
    *next = [files, next, done, first_calls](size_t i) {
        if (i == files->size()) {
            log_line("served " + std::to_string(files->size()) + " assets");
            record_call("-- each asset:");
            for (const auto& c : *first_calls) record_call(c);
            record_call("-- end of each asset");
            return done(true, "");
        }
        const std::string& f = (*files)[i];
        start_collecting_calls();
        check_resource(kAppRoot + f, 200, expected_type(f), f, [next, i, done, f, first_calls](bool ok, std::string why) {
            const auto calls = stop_collecting_calls();
            if (!ok) return done(false, why);
            if (i == 0) *first_calls = calls;
            else if (calls != *first_calls) return done(false, f + " took other calls than the first asset");
            (*next)(i + 1);
        });
    };
    (*next)(0);
}

// ---- frames: a reply names an address of the app's origin; the page fetches the bytes there

constexpr char kFramePrefix[] = "/__marivane/frame/";
std::map<std::string, std::string> g_frames;  // script label -> the address a reply named

// The documented shape: the prefix and 128 bits as 32 lower-case hex digits.
bool is_frame_address(const std::string& path) {
    const std::string prefix = kFramePrefix;
    if (path.size() != prefix.size() + 32 || path.rfind(prefix, 0) != 0) return false;
    return std::all_of(path.begin() + prefix.size(), path.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A step with {LABEL} replaced by the address kept under LABEL, {LABEL:upper} by the same with
// its hex digits in upper case.
std::string with_frames(std::string step) {
    for (const auto& [label, path] : g_frames) {
        for (const bool upper : {false, true}) {
            const std::string token = "{" + label + (upper ? ":upper}" : "}");
            std::string value = path;
            if (upper) std::transform(value.begin(), value.end(), value.begin(), ::toupper);
            if (upper) value.replace(0, sizeof kFramePrefix - 1, kFramePrefix);
            for (size_t at; (at = step.find(token)) != std::string::npos;) step.replace(at, token.size(), value);
        }
    }
    return step;
}

// ---- raw live frames: a known picture on the screen, read back from the frame store

// The colour bands the stand-in paints over the primary monitor, left to right.
struct Band {
    std::uint8_t r, g, b;
};
constexpr Band kBands[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {128, 64, 200}};
constexpr wchar_t kBandsClass[] = L"StandInColourBands";
HWND g_bands = nullptr;
bool g_lower_reversed = false;  // the lower half shows kBands right to left
std::map<std::string, std::uint32_t> g_raw_serials;  // script label -> serial of the fetched raw frame

// The band shown at column i of n in the lower half.
const Band& lower_band(int i) {
    const int n = static_cast<int>(std::size(kBands));
    return kBands[g_lower_reversed ? n - 1 - i : i];
}

RECT primary_monitor_rect() {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
    return info.rcMonitor;
}

LRESULT CALLBACK bands_procedure(HWND hwnd, UINT message, WPARAM wp, LPARAM lp) {
    if (message == WM_ERASEBKGND) return 1;
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT client{};
        GetClientRect(hwnd, &client);
        const int n = static_cast<int>(std::size(kBands));
        for (int i = 0; i < n; ++i) {
            const RECT upper{client.right * i / n, 0, client.right * (i + 1) / n, client.bottom / 2};
            const RECT lower{upper.left, client.bottom / 2, upper.right, client.bottom};
            for (const auto& [rect, band] : {std::pair{upper, kBands[i]}, std::pair{lower, lower_band(i)}}) {
                HBRUSH brush = CreateSolidBrush(RGB(band.r, band.g, band.b));
                FillRect(dc, &rect, brush);
                DeleteObject(brush);
            }
        }
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wp, lp);
}

// paint-bands: a topmost window over the whole primary monitor shows kBands; done once the
// screen reads back that way.
void paint_bands(Done done) {
    static const ATOM cls = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = bands_procedure;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kBandsClass;
        return RegisterClassW(&wc);
    }();
    if (!cls || g_bands) return done(false, "no colour-band window can be made");
    const RECT r = primary_monitor_rect();
    g_bands = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, kBandsClass, L"", WS_POPUP | WS_VISIBLE,
                              r.left, r.top, r.right - r.left, r.bottom - r.top, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    if (!g_bands) return done(false, "CreateWindowExW failed");
    wait_until(
        [r] {
            HDC screen = GetDC(nullptr);
            bool shown = true;
            const int n = static_cast<int>(std::size(kBands));
            for (int i = 0; i < n; ++i) {
                const int x = r.left + (r.right - r.left) * (2 * i + 1) / (2 * n);
                if (GetPixel(screen, x, (r.top + r.bottom) / 2) != RGB(kBands[i].r, kBands[i].g, kBands[i].b)) shown = false;
            }
            ReleaseDC(nullptr, screen);
            return shown;
        },
        [done] { done(true, ""); });
}

// repaint-lower: the lower half of the bands turns right to left, or back; done once the screen
// shows it.
void repaint_lower(Done done) {
    if (!g_bands) return done(false, "no colour bands shown");
    g_lower_reversed = !g_lower_reversed;
    InvalidateRect(g_bands, nullptr, FALSE);
    UpdateWindow(g_bands);
    const RECT r = primary_monitor_rect();
    wait_until(
        [r] {
            HDC screen = GetDC(nullptr);
            const Band& b = lower_band(0);
            const bool shown = GetPixel(screen, r.left + (r.right - r.left) / 8, r.top + (r.bottom - r.top) * 3 / 4) ==
                               RGB(b.r, b.g, b.b);
            ReleaseDC(nullptr, screen);
            return shown;
        },
        [done] { done(true, ""); });
}

// BT.601 limited range from its defining equations: Y, U, V of a colour.
std::array<double, 3> bt601(const Band& band) {
    const double red = band.r, green = band.g, blue = band.b;
    const double ey = 0.299 * red + 0.587 * green + 0.114 * blue;
    return {16 + 219 * ey / 255, 128 + 224 * (blue - ey) / (255 * 1.772), 128 + 224 * (red - ey) / (255 * 1.402)};
}

std::uint32_t le32(const std::string& b, size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(b[at + i]);
    return v;
}

// What is wrong with `body` as the raw I420 frame of kBands fitted into 1280 x 720: the 16-byte
// header ("I420", width, height, serial), the planes' length, and each band's Y, U and V at its
// centre against BT.601 limited range computed here from its defining equations.
std::string raw_bands_problem(const std::string& body, std::uint32_t* serial) {
    if (body.size() < 16 || body.compare(0, 4, "I420") != 0) return "not a raw I420 frame";
    const std::uint32_t w = le32(body, 4), h = le32(body, 8);
    *serial = le32(body, 12);
    const RECT r = primary_monitor_rect();
    const double sw = r.right - r.left, sh = r.bottom - r.top;
    const double scale = std::min({1.0, 1280 / sw, 720 / sh});
    const auto even = [](double v) { return std::max<std::uint32_t>(2, static_cast<std::uint32_t>(std::lround(v)) & ~1u); };
    if (w != even(sw * scale) || h != even(sh * scale))
        return "raw frame of " + std::to_string(w) + "x" + std::to_string(h) + " for a screen of " +
               std::to_string(static_cast<int>(sw)) + "x" + std::to_string(static_cast<int>(sh));
    const size_t cw = (w + 1) / 2, ch = (h + 1) / 2;
    if (body.size() != 16 + size_t{w} * h + 2 * cw * ch) return "raw frame of " + std::to_string(body.size()) + " bytes";
    const int n = static_cast<int>(std::size(kBands));
    std::string samples;
    for (int i = 0; i < n; ++i) {
        const size_t x = size_t{w} * (2 * i + 1) / (2 * n), y = h / 2;
        const int got[3] = {static_cast<std::uint8_t>(body[16 + y * w + x]),
                            static_cast<std::uint8_t>(body[16 + size_t{w} * h + (y / 2) * cw + x / 2]),
                            static_cast<std::uint8_t>(body[16 + size_t{w} * h + cw * ch + (y / 2) * cw + x / 2])};
        const auto want = bt601(kBands[i]);
        for (int k = 0; k < 3; ++k) {
            samples += (k ? "/" : (i ? " " : "")) + std::to_string(got[k]);
            if (std::abs(got[k] - want[k]) > 2)
                return "band " + std::to_string(i) + " plane " + std::to_string(k) + ": " + std::to_string(got[k]) +
                       ", want " + std::to_string(want[k]);
        }
    }
    log_line("raw frame " + std::to_string(w) + "x" + std::to_string(h) + ", Y/U/V at the bands' centres " + samples);
    return {};
}

// What is wrong with `body` as an update of the raw frame `base` after repaint-lower: the
// 24-byte header ("I42D", width, height, serial, base, band count), bands of even rows in order
// inside the picture and all in its lower half (the upper half did not change), the bytes they
// need, and the lower half's colours at three quarters of the height.
std::string raw_update_problem(const std::string& body, std::uint32_t base, std::uint32_t* serial) {
    if (body.size() < 24 || body.compare(0, 4, "I42D") != 0) return "not a raw frame update";
    const std::uint32_t w = le32(body, 4), h = le32(body, 8), count = le32(body, 20);
    *serial = le32(body, 12);
    if (le32(body, 16) != base) return "an update of frame " + std::to_string(le32(body, 16)) + ", not " + std::to_string(base);
    if (count == 0 || body.size() < 24 + size_t{count} * 8) return std::to_string(count) + " bands";
    const size_t cw = w / 2;
    size_t data = 24 + size_t{count} * 8, end = 0;
    const size_t sample_row = h * 3 / 4;
    std::string samples;
    for (std::uint32_t i = 0; i < count; ++i) {
        const size_t first = le32(body, 24 + 8 * i), rows = le32(body, 28 + 8 * i);
        // A band starts at a multiple of 16 rows: the one holding the middle may begin above it.
        if (first < end || rows == 0 || first % 2 || rows % 2 || first + rows > h || first + 16 < h / 2)
            return "band " + std::to_string(first) + "+" + std::to_string(rows) + " of " + std::to_string(h) + " rows";
        end = first + rows;
        if (sample_row >= first && sample_row < end) {
            const size_t y_at = data + (sample_row - first) * w;
            const size_t u_at = data + rows * w + ((sample_row - first) / 2) * cw;
            const size_t v_at = u_at + (rows / 2) * cw;
            if (v_at + cw > body.size()) return "update of " + std::to_string(body.size()) + " bytes";
            const int n = static_cast<int>(std::size(kBands));
            for (int b = 0; b < n; ++b) {
                const size_t x = size_t{w} * (2 * b + 1) / (2 * n);
                const int got[3] = {static_cast<std::uint8_t>(body[y_at + x]), static_cast<std::uint8_t>(body[u_at + x / 2]),
                                    static_cast<std::uint8_t>(body[v_at + x / 2])};
                const auto want = bt601(lower_band(b));
                for (int k = 0; k < 3; ++k) {
                    samples += (k ? "/" : (b ? " " : "")) + std::to_string(got[k]);
                    if (std::abs(got[k] - want[k]) > 2)
                        return "lower band " + std::to_string(b) + " plane " + std::to_string(k) + ": " +
                               std::to_string(got[k]) + ", want " + std::to_string(want[k]);
                }
            }
        }
        data += rows * w + 2 * (rows / 2) * cw;
    }
    if (data != body.size()) return "update of " + std::to_string(body.size()) + " bytes, its bands need " + std::to_string(data);
    if (samples.empty()) return "no band holds row " + std::to_string(sample_row);
    log_line("raw update " + std::to_string(w) + "x" + std::to_string(h) + ", " + std::to_string(count) +
             " band(s) from row " + std::to_string(le32(body, 24)) + ", lower Y/U/V " + samples);
    return {};
}

// fetch METHOD URL frame|404: what a request of the app's page gets. A frame is served as bytes
// the browser keeps nowhere (no-store) and decodes as a PNG file; a 404 under the frame route
// is word for word the 404 of an unknown asset, so it tells nothing about the names kept.
void check_fetch(const std::string& method, const std::string& url, const std::string& want, Done done) {
    if (want == "frame") {
        return request_resource(widen(url), [url, done](Loaded got) {
            if (!got.answered) return done(false, "the host did not answer " + url);
            if (got.status != 200) return done(false, url + " status " + std::to_string(got.status));
            if (header_value(got.headers, "Content-Type") != "application/octet-stream")
                return done(false, "Content-Type " + header_value(got.headers, "Content-Type"));
            if (header_value(got.headers, "Cache-Control") != "no-store")
                return done(false, "Cache-Control " + header_value(got.headers, "Cache-Control"));
            std::string size;
            const std::string why = png_problem(got.body, &size);
            if (!why.empty()) return done(false, why);
            log_line("frame of " + std::to_string(got.body.size()) + " bytes, " + size);
            done(true, "");
        }, widen(method));
    }
    if (want.rfind("raw:", 0) == 0) {
        // raw:LABEL: the body is the raw frame of the colour bands; its serial is kept as LABEL.
        const std::string label = want.substr(4);
        return request_resource(widen(url), [url, label, done](Loaded got) {
            if (!got.answered) return done(false, "the host did not answer " + url);
            if (got.status != 200) return done(false, url + " status " + std::to_string(got.status));
            if (header_value(got.headers, "Content-Type") != "application/octet-stream")
                return done(false, "Content-Type " + header_value(got.headers, "Content-Type"));
            std::uint32_t serial = 0;
            const std::string why = raw_bands_problem(got.body, &serial);
            if (!why.empty()) return done(false, why);
            g_raw_serials[label] = serial;
            done(true, "");
        }, widen(method));
    }
    if (want != "404") return done(false, "bad step");
    request_resource(L"http://marivane.localhost/no-such-file", [method, url, done](Loaded plain) {
        request_resource(widen(url), [plain, url, done](Loaded got) {
            if (!got.answered) return done(false, "the host did not answer " + url + " (the runtime would use the network)");
            if (got.status != 404) return done(false, url + " status " + std::to_string(got.status));
            if (got.reason != plain.reason || got.headers != plain.headers || got.body != plain.body)
                return done(false, url + " answered otherwise than an unknown asset: " + got.headers + " / " + got.body);
            done(true, "");
        }, widen(method));
    });
}

// Whether a reply matches an expectation: {"ok":true,"value":V} exact, {"ok":false,"error":E}
// exact, {"ok":false,"error_prefix":P} an error text starting with P, {"ok":true,"keys":[...]} an
// object with exactly these keys, {"ok":true,"frame":true} a reply naming a frame address and
// nothing else, {"ok":B} only the outcome, {"either":[...]} any of several, {"any":true}
// whatever reply.
std::string mismatch(const json& reply, const json& expect) {
    if (expect.value("any", false)) return {};
    if (expect.contains("either")) {
        std::string why;
        for (const auto& option : expect["either"]) {
            const std::string m = mismatch(reply, option);
            if (m.empty()) return {};
            why = m;
        }
        return why;
    }
    if (reply.value("ok", !expect["ok"].get<bool>()) != expect["ok"].get<bool>()) return "outcome " + reply.dump();
    if (expect.contains("value") && reply["value"] != expect["value"]) return "value " + reply.dump();
    if (expect.contains("error") && reply["error"] != expect["error"]) return "error " + reply.dump();
    if (expect.contains("error_prefix") &&
        !(reply["error"].is_string() && reply["error"].get<std::string>().rfind(expect["error_prefix"].get<std::string>(), 0) == 0))
        return "error " + reply.dump();
    if (expect.contains("keys")) {
        const json& v = reply["value"];
        if (!v.is_object()) return "not an object: " + reply.dump();
        std::vector<std::string> keys;
        for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(it.key());
        auto want = expect["keys"].get<std::vector<std::string>>();
        std::sort(keys.begin(), keys.end());
        std::sort(want.begin(), want.end());
        if (keys != want) return "keys of " + v.dump();
    }
    if (expect.value("frame", false)) {
        if (reply.size() != 3 || !reply.contains("id") || !reply["frame"].is_string()) return "not a frame reply: " + reply.dump();
        if (!is_frame_address(reply["frame"].get<std::string>())) return "not a frame address: " + reply.dump();
    }
    return {};
}

// Sends one call from `source` as the page's transport does (a web message with the call as
// text) and checks the reply posted back with the same id.
void send_message(const std::string& source, const std::string& text, std::uint64_t id, const std::string& cmd,
                  const json& expect, Done done) {
    if (!browser().settings_values["IsWebMessageEnabled"]) return done(false, "web messages are off");
    Args* a = create_args("WebMessageReceived");
    a->texts["Source"] = widen(source);
    a->texts["WebMessage"] = widen(text);
    a->texts["WebMessageAsJson"] = widen(json(text).dump());
    const std::string prefix = "{\"id\":" + std::to_string(id) + ",";
    const size_t replies_before = browser().replies.size();
    auto find_reply = [prefix]() -> const std::string* {
        for (const auto& r : browser().replies)
            if (r.rfind(prefix, 0) == 0) return &r;
        return nullptr;
    };
    const bool fired = fire("WebMessageReceived", a, [a, find_reply, expect, done, cmd, replies_before] {
        release(a);
        if (expect.is_null()) {
            // No reply expected: give the host a moment to (wrongly) answer.
            post_after(300, [replies_before, done] {
                done(browser().replies.size() == replies_before, "an unexpected reply was posted");
            });
            return;
        }
        wait_until([find_reply] { return find_reply() != nullptr; },
                   [find_reply, expect, done, cmd] {
                       const json reply = json::parse(*find_reply(), nullptr, false);
                       if (reply.is_discarded()) return done(false, "the reply is not JSON: " + *find_reply());
                       std::string why = mismatch(reply, expect);
                       if (why.size() > 300) why = why.substr(0, 300) + "...";  // a frame is megabytes of text
                       done(why.empty(), cmd + ": " + why);
                   });
    });
    if (!fired) {
        release(a);
        done(false, "no WebMessageReceived handler");
    }
}

// The frame address in the reply to call `id` (checked by the caller to name one).
std::string reply_frame(std::uint64_t id) {
    const std::string prefix = "{\"id\":" + std::to_string(id) + ",";
    std::string frame;
    for (const auto& r : browser().replies)
        if (r.rfind(prefix, 0) == 0) frame = json::parse(r)["frame"].get<std::string>();
    return frame;
}

void check_call(const std::string& source, const std::string& cmd, const json& args, const json& expect, Done done) {
    const std::uint64_t id = g_next_call_id++;
    send_message(source, json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump(), id, cmd, expect, std::move(done));
}

// A file of calls ([cmd, args, expectation] rows), played in order from the app's page.
void check_calls_from(const std::string& name, Done done) {
    // Relative to the script's folder.
    const std::string path =
        (std::filesystem::path(variable("MARIVANE_FAKE_WEBVIEW2_SCRIPT")).parent_path() / name).string();
    const json cases = json::parse(read_file(path), nullptr, false);
    if (!cases.is_array() || cases.empty()) return done(false, "no cases in " + path);
    auto next = std::make_shared<std::function<void(size_t)>>();
    *next = [cases, next, done](size_t i) {
        if (i == cases.size()) return done(true, "");
        const json& c = cases[i];
        check_call(kAppPage, c[0].get<std::string>(), c[1], c[2], [next, i, done, c](bool ok, std::string why) {
            if (!ok) return done(false, "case " + std::to_string(i) + " " + c.dump() + ": " + why);
            (*next)(i + 1);
        });
    };
    (*next)(0);
}

Args* args_with_uri(const std::string& event, const std::string& uri) {
    Args* a = create_args(event);
    a->texts["Uri"] = widen(uri);
    return a;
}

// Plays `event` and hands the arguments, as the host left them, to `check`.
void play(const std::string& event, Args* a, const std::string& missing, std::function<std::string(Args*)> check,
          Done done) {
    if (!fire(event, a, [a, check, done] {
            const std::string why = check(a);
            release(a);
            done(why.empty(), why);
        })) {
        release(a);
        done(false, missing);
    }
}

// ---- the window as its user handles it: minimised, restored, covered by another window

constexpr unsigned kSettleMs = 300;  // time for a host that reacts late (a posted task) to do so
constexpr wchar_t kCoverClass[] = L"StandInCoveringWindow";
HWND g_cover = nullptr;

// Whether `above` comes before `below` in the z-order of the top-level windows.
bool is_above(HWND above, HWND below) {
    for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT)) {
        if (w == above) return true;
        if (w == below) return false;
    }
    return false;
}

// What keeps the page at full pace as far as the controller goes: it was never set invisible
// and it has a non-empty area.
std::string view_problem() {
    const auto& b = browser();
    if (!b.controller) return "no controller";
    if (b.times_hidden > 0) return "the host set the view invisible " + std::to_string(b.times_hidden) + " time(s)";
    if (!b.view_visible) return "the view is not visible";
    const RECT& r = b.view_bounds;
    if (r.right <= r.left || r.bottom <= r.top) return "the view's bounds are empty";
    return {};
}

// Does `act` to the window, waits until `reached` holds, gives the host time to react and
// checks the view.
void window_step(std::function<void()> act, std::function<bool()> reached, Done done) {
    act();
    wait_until(reached, [done] {
        post_after(kSettleMs, [done] {
            const std::string why = view_problem();
            done(why.empty(), why);
        });
    });
}

void cover_window(Done done) {
    const HWND parent = browser().parent;
    static const ATOM cls = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kCoverClass;
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        return RegisterClassW(&wc);
    }();
    if (!cls || g_cover) return done(false, "no covering window can be made");
    RECT r{};
    GetWindowRect(parent, &r);
    // Larger than the agent's window on every side, and given the focus.
    g_cover = CreateWindowExW(0, kCoverClass, L"covering window", WS_POPUP | WS_VISIBLE, r.left - 50, r.top - 50,
                              r.right - r.left + 100, r.bottom - r.top + 100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!g_cover) return done(false, "CreateWindowExW failed");
    window_step([] { SetForegroundWindow(g_cover); },
                [parent] { return is_above(g_cover, parent) && GetForegroundWindow() == g_cover; }, done);
}

void run_step(const std::string& step, Done done) {
    const auto w = words(step);
    const std::string& verb = w[0];
    auto arg = [&](size_t i) { return i < w.size() ? w[i] : std::string(); };
    auto rest_after = [&](size_t n) {
        size_t pos = 0;
        for (size_t i = 0; i < n; ++i) pos = step.find_first_not_of(' ', step.find(' ', pos));
        return pos == std::string::npos ? std::string() : step.substr(pos);
    };
    if (verb == "page-loaded") {
        wait_until([] { return browser().page_loads > 0; }, [done] { done(true, ""); });
    } else if (verb == "resource") {
        check_resource(arg(1), std::stoi(arg(2)), arg(3) == "-" ? "" : arg(3), arg(4), done);
    } else if (verb == "all-assets") {
        check_all_assets(done);
    } else if (verb == "call") {
        // call SOURCE CMD ARGS-JSON -> EXPECTATION-JSON | none
        const std::string tail = rest_after(3);
        const auto arrow = tail.find(" -> ");
        const json args = json::parse(tail.substr(0, arrow), nullptr, false);
        const std::string expect_text = arrow == std::string::npos ? "" : trim(tail.substr(arrow + 4));
        const json expect = expect_text == "none" ? json() : json::parse(expect_text, nullptr, false);
        if (args.is_discarded() || (expect_text != "none" && expect.is_discarded())) return done(false, "bad step");
        check_call(arg(1), arg(2), args, expect, done);
    } else if (verb == "message") {
        // message SOURCE TEXT: a malformed or foreign message that gets no reply at all
        send_message(arg(1), rest_after(2), 0, "message", json(), done);
    } else if (verb == "frame") {
        // frame LABEL: a live frame asked for from the app's page; its address is kept as LABEL
        // frame LABEL ARGS-JSON: the same with these arguments (a raw frame, a box)
        const std::uint64_t id = g_next_call_id;
        const std::string label = arg(1);
        const json frame_args = w.size() > 2 ? json::parse(rest_after(2), nullptr, false) : json::object();
        if (frame_args.is_discarded()) return done(false, "bad step");
        check_call(kAppPage, "capture_live_frame", frame_args, json{{"ok", true}, {"frame", true}},
                   [id, label, done](bool ok, std::string why) {
                       if (!ok) return done(false, why);
                       g_frames[label] = reply_frame(id);
                       done(true, "");
                   });
    } else if (verb == "paint-bands") {
        paint_bands(done);
    } else if (verb == "repaint-lower") {
        repaint_lower(done);
    } else if (verb == "raw-update") {
        // raw-update LABEL: a raw frame asked for naming the serial of the frame fetched as
        // LABEL, after repaint-lower, is an update of that frame with the lower half's bands;
        // it comes through the frame store like any frame.
        const std::string label = arg(1);
        const auto kept = g_raw_serials.find(label);
        if (kept == g_raw_serials.end()) return done(false, "no raw frame fetched as " + label);
        const std::uint32_t base = kept->second;
        const std::uint64_t id = g_next_call_id;
        check_call(kAppPage, "capture_live_frame",
                   json{{"max_width", 1280}, {"max_height", 720}, {"format", "i420"}, {"since", base}},
                   json{{"ok", true}, {"frame", true}}, [id, label, base, done](bool ok, std::string why) {
                       if (!ok) return done(false, why);
                       const std::string url = "http://marivane.localhost" + reply_frame(id);
                       request_resource(widen(url), [url, label, base, done](Loaded got) {
                           if (!got.answered || got.status != 200) return done(false, "the host did not serve " + url);
                           std::uint32_t serial = 0;
                           const std::string why = raw_update_problem(got.body, base, &serial);
                           if (!why.empty()) return done(false, why);
                           g_raw_serials[label] = serial;
                           done(true, "");
                       });
                   });
    } else if (verb == "raw-unchanged") {
        // raw-unchanged LABEL: a raw frame asked for naming the serial of the frame fetched as
        // LABEL is answered "unchanged" while the screen stays as it was.
        const auto kept = g_raw_serials.find(arg(1));
        if (kept == g_raw_serials.end()) return done(false, "no raw frame fetched as " + arg(1));
        check_call(kAppPage, "capture_live_frame",
                   json{{"max_width", 1280}, {"max_height", 720}, {"format", "i420"}, {"since", kept->second}},
                   json{{"ok", true}, {"value", "unchanged"}}, done);
    } else if (verb == "fetch") {
        check_fetch(arg(1), arg(2), arg(3), done);
    } else if (verb == "calls-from") {
        check_calls_from(rest_after(1), done);
    } else if (verb == "navigate" || verb == "frame-navigate") {
        const bool want_cancel = arg(2) == "cancel";
        play(verb == "navigate" ? "NavigationStarting" : "FrameNavigationStarting", args_with_uri("NavigationStarting", arg(1)),
             "no navigation handler",
             [want_cancel](Args* a) { return a->flags["Cancel"] == want_cancel ? "" : "Cancel is " + std::to_string(a->flags["Cancel"]); },
             done);
    } else if (verb == "new-window") {
        Args* a = args_with_uri("NewWindowRequested", arg(1));
        a->flags["IsUserInitiated"] = true;
        play("NewWindowRequested", a, "no new-window handler: the runtime would open a window of its own",
             [](Args* a) -> std::string {
                 if (a->flags["NewWindow"]) return "a second view was handed over";
                 if (!a->flags["Handled"]) return "not handled: the runtime would open a window of its own";
                 return "";
             },
             done);
    } else if (verb == "permission") {
        // permission KIND URL allow|deny
        const int kind = enum_value("PERMISSION_KIND", arg(1));
        const int want = enum_value("PERMISSION_STATE", arg(3) == "allow" ? "ALLOW" : "DENY");
        if (kind < 0) return done(false, "unknown permission kind");
        Args* a = args_with_uri("PermissionRequested", arg(2));
        a->numbers["PermissionKind"] = kind;
        a->numbers["State"] = enum_value("PERMISSION_STATE", "DEFAULT");
        play("PermissionRequested", a, "no permission handler: the runtime's own prompt would appear",
             [want](Args* a) { return a->numbers["State"] == want ? "" : "state " + std::to_string(a->numbers["State"]); }, done);
    } else if (verb == "dialog") {
        // dialog KIND URL MESSAGE: answered without a window, nothing accepted
        if (browser().settings_values["AreDefaultScriptDialogsEnabled"]) return done(false, "the runtime would open its own dialog window");
        const int kind = enum_value("SCRIPT_DIALOG_KIND", arg(1));
        if (kind < 0) return done(false, "unknown dialog kind");
        Args* a = args_with_uri("ScriptDialogOpening", arg(2));
        a->numbers["Kind"] = kind;
        a->texts["Message"] = widen(rest_after(3));
        play("ScriptDialogOpening", a, "no dialog handler: the page would wait for an answer",
             [](Args* a) { return a->flags["Accepted"] ? "the dialog was accepted" : ""; }, done);
    } else if (verb == "download") {
        Args* a = args_with_uri("DownloadStarting", arg(1));
        a->texts["ResultFilePath"] = L"C:\\users\\public\\Downloads\\file.bin";
        play("DownloadStarting", a, "no download handler: the download would start",
             [](Args* a) { return a->flags["Cancel"] ? "" : "the download was not cancelled"; }, done);
    } else if (verb == "accelerator-keys") {
        // accelerator-keys off: the browser's own keys (reload, find, print, devtools) do nothing
        const bool on = browser().settings_values["AreBrowserAcceleratorKeysEnabled"];
        done(on == (arg(1) == "on"), std::string("browser accelerator keys are ") + (on ? "on" : "off"));
    } else if (verb == "setting") {
        const bool on = browser().settings_values[arg(1)];
        done(on == (arg(2) == "1"), arg(1) + " is " + std::to_string(on));
    } else if (verb == "browser-arguments") {
        const std::string want = arg(1) == "none" ? "" : rest_after(1);
        done(browser().browser_arguments == want, "the browser arguments are " + browser().browser_arguments);
    } else if (verb == "process-failed") {
        // process-failed KIND reload|close|none|restart|end
        const int kind = enum_value("PROCESS_FAILED_KIND", arg(1));
        if (kind < 0) return done(false, "unknown process-failed kind");
        const int reloads = browser().reloads;
        const int environments = browser().environments;
        const std::string want = arg(2);
        Args* a = create_args("ProcessFailed");
        a->numbers["ProcessFailedKind"] = kind;
        if (want == "close") browser().on_closed = [done] { done(true, ""); };
        if (arg(1) == "BROWSER_PROCESS_EXITED") browser().process_exited = true;
        play("ProcessFailed", a, "no process-failed handler", [](Args*) { return ""; },
             [reloads, environments, want, done](bool ok, std::string why) {
                 if (!ok) return done(false, why);
                 if (want == "close") return;  // passes when the controller is closed
                 if (want == "end") return;    // the agent ends: the runner checks how
                 if (want == "restart") {
                     // A new environment and controller, and the start page loaded in it.
                     return wait_until([environments] { return browser().environments > environments && browser().page_loads > 0; },
                                       [done] { done(true, ""); });
                 }
                 post_after(500, [reloads, want, done] {
                     const bool reloaded = browser().reloads > reloads;
                     const std::string seen = browser().closed ? "close" : reloaded ? "reload" : "none";
                     done(seen == want, "the host answered with " + seen);
                 });
             });
    } else if (verb == "call-across-restart") {
        // call-across-restart SOURCE CMD ARGS: a call whose reply (an updater command's, from a
        // worker) is still on its way to the host's loop when the browser process exits. It must
        // reach neither the dead page nor the new one, whose own calls are numbered anew.
        const json args = json::parse(rest_after(3), nullptr, false);
        if (args.is_discarded()) return done(false, "bad step");
        const std::uint64_t id = g_next_call_id++;
        const std::string text = json{{"id", id}, {"cmd", arg(2)}, {"args", args}}.dump();
        Args* call = create_args("WebMessageReceived");
        call->texts["Source"] = widen(arg(1));
        call->texts["WebMessage"] = widen(text);
        call->texts["WebMessageAsJson"] = widen(json(text).dump());
        if (!fire("WebMessageReceived", call, [call] { release(call); })) {
            release(call);
            return done(false, "no WebMessageReceived handler");
        }
        // The host's loop is held while its worker answers: the reply waits in the queue.
        Sleep(kReplyQueuedMs);
        const int environments = browser().environments;
        browser().process_exited = true;
        Args* failed = create_args("ProcessFailed");
        failed->numbers["ProcessFailedKind"] = enum_value("PROCESS_FAILED_KIND", "BROWSER_PROCESS_EXITED");
        if (!fire("ProcessFailed", failed, [failed] { release(failed); })) {
            release(failed);
            return done(false, "no process-failed handler");
        }
        const std::string prefix = "{\"id\":" + std::to_string(id) + ",";
        wait_until([environments] { return browser().environments > environments && browser().page_loads > 0; },
                   [prefix, done] {
                       post_after(kReplyQueuedMs, [prefix, done] {
                           for (const auto& reply : browser().replies)
                               if (reply.rfind(prefix, 0) == 0) return done(false, "the old page's reply reached the new page: " + reply);
                           done(true, "");
                       });
                   });
    } else if (verb == "minimise") {
        const HWND w = browser().parent;
        window_step([w] { ShowWindow(w, SW_MINIMIZE); }, [w] { return IsIconic(w) != FALSE; }, done);
    } else if (verb == "restore") {
        const HWND w = browser().parent;
        window_step([w] { ShowWindow(w, SW_RESTORE); }, [w] { return !IsIconic(w) && IsWindowVisible(w); }, done);
    } else if (verb == "cover") {
        cover_window(done);
    } else if (verb == "uncover") {
        window_step(
            [] {
                if (g_cover) DestroyWindow(g_cover);
                g_cover = nullptr;
            },
            [] { return true; }, done);
    } else if (verb == "activate") {
        // Another window had the focus; the user brings the agent's window back (Alt+Tab).
        const HWND w = browser().parent;
        window_step([w] { SetForegroundWindow(w); }, [w] { return GetForegroundWindow() == w; }, done);
    } else if (verb == "focus-moved") {
        // focus-moved yes|no: whether the host moved the focus into the view since the last check
        static int seen = 0;
        const int now = browser().focus_moves;
        const bool moved = now > seen;
        seen = now;
        done(moved == (arg(1) == "yes"), moved ? "the focus was moved into the view" : "the focus was not moved into the view");
    } else if (verb == "view-visible") {
        const std::string why = view_problem();
        done(why.empty(), why);
    } else if (verb == "close-window") {
        PostMessageW(browser().parent, WM_CLOSE, 0, 0);
        done(true, "");
    } else if (verb == "wait") {
        post_after(static_cast<unsigned>(std::stoul(arg(1))), [done] { done(true, ""); });
    } else {
        done(false, "unknown step");
    }
}

void run_next() {
    if (g_next >= g_steps.size()) {
        log_line(std::string(kScriptFinishedText) + ": " + std::to_string(g_passed) + " passed, " +
                 std::to_string(g_failed) + " failed");
        return;
    }
    const std::string step = with_frames(g_steps[g_next++]);
    const unsigned generation = g_generation;
    post_after(kStepTimeoutMs, [generation, step] { finish_step(generation, step, false, "timed out"); });
    try {
        run_step(step, [generation, step](bool ok, std::string why) { finish_step(generation, step, ok, why); });
    } catch (const std::exception& e) {
        finish_step(generation, step, false, std::string("bad step: ") + e.what());
    }
}

// Plays the user of a failed start-up: records the message box's text and dismisses it.
void watch_for_message_boxes() {
    std::thread([] {
        for (;;) {
            Sleep(200);
            struct Search {
                HWND box = nullptr;
            } search;
            EnumWindows(
                [](HWND hwnd, LPARAM lp) -> BOOL {
                    DWORD pid = 0;
                    GetWindowThreadProcessId(hwnd, &pid);
                    wchar_t cls[16] = {};
                    GetClassNameW(hwnd, cls, 16);
                    if (pid == GetCurrentProcessId() && std::wstring(cls) == L"#32770" && IsWindowVisible(hwnd))
                        reinterpret_cast<Search*>(lp)->box = hwnd;
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&search));
            if (!search.box) continue;
            std::wstring text;
            EnumChildWindows(
                search.box,
                [](HWND child, LPARAM lp) -> BOOL {
                    wchar_t t[1024] = {};
                    GetWindowTextW(child, t, 1024);
                    if (*t) *reinterpret_cast<std::wstring*>(lp) += std::wstring(t) + L" | ";
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&text));
            log_line("message box: " + narrow(text.c_str()));
            PostMessageW(search.box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            Sleep(2000);
        }
    }).detach();
}

}  // namespace

void load_script() {
    const std::string path = variable("MARIVANE_FAKE_WEBVIEW2_SCRIPT");
    if (path.empty()) return;
    std::ifstream in(path);
    if (!in) fatal("the script " + path + " cannot be read");
    Setup& setup = browser().setup;
    for (std::string line; std::getline(in, line);) {
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        const auto w = words(line);
        if (w[0] == "version-result") setup.version_result = parse_hresult(w.at(1));
        else if (w[0] == "create-result") setup.create_result = parse_hresult(w.at(1));
        else if (w[0] == "environment-result") setup.environment_result = parse_hresult(w.at(1));
        else if (w[0] == "controller-result") setup.controller_result = parse_hresult(w.at(1));
        else if (w[0] == "restart-controller-result") setup.restart_controller_result = parse_hresult(w.at(1));
        else if (w[0] == "version") setup.version = widen(w.at(1));
        else if (w[0] == "dismiss-boxes") setup.dismiss_boxes = true;
        else if (w[0] == "exit" || w[0] == "stderr" || w[0] == "box" || w[0] == "opened" || w[0] == "args" || w[0] == "env") continue;  // for the test runner
        else g_steps.push_back(line);
    }
    if (FAILED(setup.version_result) || FAILED(setup.create_result) || FAILED(setup.environment_result) ||
        FAILED(setup.controller_result) || FAILED(setup.restart_controller_result) || setup.dismiss_boxes)
        watch_for_message_boxes();
}

void start_script() {
    if (g_steps.empty()) return;
    post(run_next);
}

}  // namespace fake_webview2
