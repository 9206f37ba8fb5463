/*
 * Carries out the shell core's requests through Win32. Work for the main thread goes into a queue
 * guarded by a mutex, and a message posted to a message-only window wakes that thread, whose loop
 * dispatches to window_proc and on to run_posted. MainThreadTasks must be constructed on the
 * thread that runs the loop, because a window's messages go to the thread that created it.
 */
#include "ports.h"

#include <shellapi.h>

#include <thread>

#include "shell/shell_texts.h"
#include "base/windows/wide_text.h"

namespace marivane::win {

namespace {
constexpr wchar_t kTaskWindowClass[] = L"MarivaneMainThreadTasks";
constexpr UINT kRunPostedMessage = WM_APP + 1;
}  // namespace

// GetAsyncKeyState reads the physical buttons, so with swapped buttons the primary one is
// VK_RBUTTON. If it is already released, the call succeeds without moving anything.
Result<Unit> Win32WindowControls::start_dragging() {
    // The page asks on a primary-button press; a move makes sense only while it is held.
    if (!(GetAsyncKeyState(GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON) & 0x8000))
        return Unit{};
    window_.start_dragging();
    return Unit{};
}

Result<Unit> ShellExecuteOpener::open(const std::string& url) {
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", widen(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // Values above 32 mean success.
    if (result <= 32) return Error{std::string(shell::kOpenUrlFailedPrefix) + "ShellExecute error " + std::to_string(result)};
    return Unit{};
}

MainThreadTasks::MainThreadTasks() {
    static const ATOM atom = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &MainThreadTasks::window_proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kTaskWindowClass;
        return RegisterClassExW(&wc);
    }();
    (void)atom;
    hwnd_ = CreateWindowExW(0, kTaskWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

MainThreadTasks::~MainThreadTasks() {
    if (hwnd_) DestroyWindow(hwnd_);
}

void MainThreadTasks::run_in_background(std::function<void()> task) { std::thread(std::move(task)).detach(); }

void MainThreadTasks::post_to_main(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
    }
    PostMessageW(hwnd_, kRunPostedMessage, 0, 0);
}

// Drains the queue, so one wake-up may run several tasks and a later one may find nothing left.
// Each task runs outside the lock, so it can call post_to_main itself without deadlock.
void MainThreadTasks::run_posted() {
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) return;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        task();
    }
}

LRESULT CALLBACK MainThreadTasks::window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kRunPostedMessage) {
        if (auto* self = reinterpret_cast<MainThreadTasks*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA))) self->run_posted();
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace marivane::win
