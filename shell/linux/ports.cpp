/*
 * Carries out the shell's window, link-opening and threading requests with Qt and xdg-open. A
 * refused window move or a failed opener comes back as an error, while closing and minimizing
 * report nothing. The task runner's destructor and post_to_main share one mutex-guarded pointer,
 * so a reply is either queued before the pointer is cleared or dropped.
 */
#include "ports.h"

#include <QProcess>
#include <QWindow>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "shell/build_flavour.h"
#include "shell/shell_texts.h"

namespace marivane::shell {
namespace {
constexpr const char* kOpenerLogVariable = "MARIVANE_TEST_OPENER_LOG";
constexpr std::string_view kDragRefusedText = "the window system did not start the window move";
}  // namespace

void QtWindowControls::close() {
    if (window_) window_->close();
}

void QtWindowControls::minimize() {
    if (window_) window_->showMinimized();
}

Result<Unit> QtWindowControls::start_dragging() {
    // Null when the widget is gone or has no native window yet; both give the same error as a
    // refused move.
    QWindow* handle = window_ ? window_->windowHandle() : nullptr;
    if (handle == nullptr || !handle->startSystemMove()) return Error{std::string(kDragRefusedText)};
    return Unit{};
}

Result<Unit> XdgOpener::open(const std::string& url) {
    if (is_test_build()) {
        if (const char* log = std::getenv(kOpenerLogVariable); log != nullptr && *log != '\0') {
            std::ofstream out(log, std::ios::app);
            out << url << '\n';
            // A failed open also shows here, because the stream stays failed through the write.
            if (!out) return Error{std::string(kOpenUrlFailedPrefix) + "cannot write " + log};
            return Unit{};
        }
    }
    // Passed as one argument, never through a shell.
    if (!QProcess::startDetached(QStringLiteral("xdg-open"), {QString::fromStdString(url)})) {
        return Error{std::string(kOpenUrlFailedPrefix) + "xdg-open could not be started"};
    }
    // Success means only that xdg-open started; its exit status is not awaited.
    return Unit{};
}

QtTaskRunner::QtTaskRunner(QObject& main_thread_object) : target_(std::make_shared<Target>()) {
    target_->object = &main_thread_object;
}

QtTaskRunner::~QtTaskRunner() {
    std::lock_guard lock(target_->mutex);
    target_->object = nullptr;
}

void QtTaskRunner::run_in_background(std::function<void()> task) {
    std::thread(std::move(task)).detach();
}

void QtTaskRunner::post_to_main(std::function<void()> task) {
    std::lock_guard lock(target_->mutex);
    if (target_->object == nullptr) return;
    // Queued, so the task runs later from the event loop, not here under the lock.
    QMetaObject::invokeMethod(target_->object, std::move(task), Qt::QueuedConnection);
}

}  // namespace marivane::shell
