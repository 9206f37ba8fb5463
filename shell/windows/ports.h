#pragma once
// The shell core's ports on Win32: window controls, the default-browser opener and the
// main-thread task queue.
#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>

#include "shell/shell_ports.h"
#include "window.h"

namespace marivane::win {

class Win32WindowControls final : public shell::WindowControls {
public:
    explicit Win32WindowControls(MainWindow& window) : window_(window) {}
    void close() override { window_.close(); }
    void minimize() override { window_.minimize(); }
    Result<Unit> start_dragging() override;

private:
    MainWindow& window_;
};

// Hands an address to the user's default handler for its scheme.
class ShellExecuteOpener final : public shell::ExternalOpener {
public:
    Result<Unit> open(const std::string& url) override;
};

// Work posted to the main thread runs from its message loop; background work on detached
// threads (an update download may outlive the window).
class MainThreadTasks final : public shell::TaskRunner {
public:
    MainThreadTasks();
    ~MainThreadTasks() override;
    void run_in_background(std::function<void()> task) override;
    void post_to_main(std::function<void()> task) override;

private:
    static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    void run_posted();

    HWND hwnd_ = nullptr;  // message-only window that receives the wake-ups
    std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
};

}  // namespace marivane::win
