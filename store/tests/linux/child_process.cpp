/*
 * Runs a helper program with its standard output on a pipe, reads that pipe up to a deadline, and
 * ends the child with SIGKILL. A pid of -1 means there is no child to signal: it stays so when the
 * pipe or the fork fails, and kill_and_drain sets it again.
 */
#include "store/tests/child_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>

namespace marivane::test {

std::string own_folder() {
    char path[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    // readlink returns -1 on failure, which gives an empty folder here.
    std::string out(path, n > 0 ? static_cast<std::size_t>(n) : 0);
    return out.substr(0, out.rfind('/'));
}

struct ChildProcess::Handles {
    pid_t pid = -1;
    int out = -1;
};

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args) : h_(new Handles) {
    int fds[2];
    if (pipe(fds) != 0) return;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    h_->pid = fork();
    if (h_->pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails; _exit skips the exit handlers and buffered output that
        // fork copied from the parent.
        _exit(127);
    }
    // If the parent kept this write end, reads would never see end of file and the drain would
    // hang.
    close(fds[1]);
    h_->out = fds[0];
}

ChildProcess::~ChildProcess() {
    if (h_->pid > 0) kill_and_drain();
    if (h_->out >= 0) close(h_->out);
}

bool ChildProcess::started() const { return h_->pid > 0; }

std::string ChildProcess::read_for(int ms) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        pollfd p{h_->out, POLLIN, 0};
        // A timeout or an interrupted wait goes back to the deadline check.
        if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        char buffer[4096];
        const ssize_t n = read(h_->out, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

std::string ChildProcess::kill_and_drain() {
    if (h_->pid <= 0) return {};
    kill(h_->pid, SIGKILL);
    waitpid(h_->pid, nullptr, 0);
    // Makes a second call, such as the destructor's, return at once instead of signalling a pid
    // the system may have reused.
    h_->pid = -1;
    std::string rest;
    char buffer[4096];
    for (ssize_t n; (n = read(h_->out, buffer, sizeof buffer)) > 0;) rest.append(buffer, static_cast<std::size_t>(n));
    return rest;
}

}  // namespace marivane::test
