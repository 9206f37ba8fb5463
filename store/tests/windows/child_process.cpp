#include "store/tests/child_process.h"

#include <windows.h>

#include <chrono>

#include "base/windows/wide_text.h"

namespace marivane::test {

std::string own_folder() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring out(path);
    return win::narrow(out.substr(0, out.find_last_of(L"\\/")));
}

struct ChildProcess::Handles {
    PROCESS_INFORMATION process{};
    HANDLE out = nullptr;
};

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args) : h_(new Handles) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return;
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    std::wstring line = L"\"" + win::widen(program) + L"\"";
    for (const auto& a : args) line += L" \"" + win::widen(a) + L"\"";
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdOutput = write_end;
    start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &h_->process)) {
        h_->process = {};
    }
    CloseHandle(write_end);
    h_->out = read_end;
}

ChildProcess::~ChildProcess() {
    if (h_->process.hProcess) kill_and_drain();
    if (h_->out) CloseHandle(h_->out);
}

bool ChildProcess::started() const { return h_->process.hProcess != nullptr; }

std::string ChildProcess::read_for(int ms) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        DWORD available = 0;
        if (!PeekNamedPipe(h_->out, nullptr, 0, nullptr, &available, nullptr)) break;
        if (available == 0) {
            Sleep(5);
            continue;
        }
        char buffer[4096];
        DWORD n = 0;
        if (!ReadFile(h_->out, buffer, available < sizeof buffer ? available : sizeof buffer, &n, nullptr) || n == 0) break;
        got.append(buffer, n);
    }
    return got;
}

std::string ChildProcess::kill_and_drain() {
    if (!h_->process.hProcess) return {};
    TerminateProcess(h_->process.hProcess, 9);
    WaitForSingleObject(h_->process.hProcess, INFINITE);
    CloseHandle(h_->process.hProcess);
    CloseHandle(h_->process.hThread);
    h_->process = {};
    std::string rest;
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(h_->out, buffer, sizeof buffer, &n, nullptr) && n > 0) rest.append(buffer, n);
    return rest;
}

}  // namespace marivane::test
