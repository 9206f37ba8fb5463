#pragma once
// What the portable shell core asks of an engine backend.
#include <functional>
#include <string>

#include "base/result.h"

namespace marivane::shell {

class WindowControls {
public:
    virtual ~WindowControls() = default;
    virtual void close() = 0;
    virtual void minimize() = 0;
    // Hands the pointer drag that is in progress to the window system, which moves the window.
    virtual Result<Unit> start_dragging() = 0;
};

class ExternalOpener {
public:
    virtual ~ExternalOpener() = default;
    // Hands an address, already checked against the opener scope, to the default browser.
    virtual Result<Unit> open(const std::string& url) = 0;
};

class TaskRunner {
public:
    virtual ~TaskRunner() = default;
    virtual void run_in_background(std::function<void()> task) = 0;
    // Runs `task` on the main thread, after the current event.
    virtual void post_to_main(std::function<void()> task) = 0;
};

struct ShellPorts {
    WindowControls& window;
    ExternalOpener& opener;
    TaskRunner& tasks;
};

}  // namespace marivane::shell
