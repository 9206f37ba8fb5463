#pragma once
// The shell's ports on Qt: the window, the default-browser opener and the thread hand-over.
#include <QPointer>
#include <QWidget>
#include <memory>
#include <mutex>

#include "shell/shell_ports.h"

namespace marivane::shell {

class QtWindowControls final : public WindowControls {
public:
    explicit QtWindowControls(QWidget& window) : window_(&window) {}
    void close() override;
    void minimize() override;
    Result<Unit> start_dragging() override;

private:
    QPointer<QWidget> window_;
};

// Hands addresses to xdg-open. A test build started with MARIVANE_TEST_OPENER_LOG=FILE appends
// them to FILE instead, so tests see what would open without launching a browser.
class XdgOpener final : public ExternalOpener {
public:
    Result<Unit> open(const std::string& url) override;
};

// Background work on detached threads; replies posted to the main thread while the shell runs
// (a worker that finishes after the shell ended drops its reply).
class QtTaskRunner final : public TaskRunner {
public:
    explicit QtTaskRunner(QObject& main_thread_object);
    ~QtTaskRunner() override;
    void run_in_background(std::function<void()> task) override;
    void post_to_main(std::function<void()> task) override;

private:
    struct Target {
        std::mutex mutex;
        QObject* object = nullptr;
    };
    std::shared_ptr<Target> target_;
};

}  // namespace marivane::shell
