/*
 * Runs a child process with its output caught in two pipes, and filters the caught text. Two
 * threads drain the pipes while the calling thread waits for the exit and pumps window messages,
 * so neither a full pipe nor an unanswered message to this thread's windows can stall the child.
 * The result is returned only after both threads are joined.
 */
#include "invoke_win32.h"

#include <thread>

#include "base/windows/tests/message_pump.h"
#include "../capture_texts.h"

namespace marivane::testing {

bool under_wine() {
    // Wine's ntdll exports this function and the one in Windows does not.
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Runs marivane-invoke with one command while this thread keeps the painted window answering.
Invoked invoke(const wchar_t* exe, const wchar_t* command) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out_read, out_write, err_read, err_write;
    CreatePipe(&out_read, &out_write, &inherit, 0);
    CreatePipe(&err_read, &err_write, &inherit, 0);
    // The child needs only the write ends, so the read ends are taken out of inheritance.
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out_write;
    startup.hStdError = err_write;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    std::wstring line = std::wstring(L"\"") + exe + L"\" " + command;
    PROCESS_INFORMATION process{};
    Invoked result;
    const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    // The parent's copies must go, or ReadFile would never see the pipe end and the joins below
    // would hang.
    CloseHandle(out_write);
    CloseHandle(err_write);
    auto drain = [](HANDLE pipe, std::string& into) {
        char buffer[1 << 16];
        DWORD n = 0;
        while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) into.append(buffer, n);
    };
    std::thread out_reader(drain, out_read, std::ref(result.out));
    std::thread err_reader(drain, err_read, std::ref(result.err));
    if (started) {
        while (MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0)
            pump_for(0);
        GetExitCodeProcess(process.hProcess, &result.status);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    } else {
        result.status = 0xFFFFFFFF;
    }
    out_reader.join();
    err_reader.join();
    CloseHandle(out_read);
    CloseHandle(err_read);
    return result;
}

std::vector<std::string> capture_lines(const std::string& err) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < err.size()) {
        std::size_t end = err.find('\n', start);
        // A last line without a newline still counts; start then passes size() and ends the loop.
        if (end == std::string::npos) end = err.size();
        std::string line = err.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind(kCaptureLogTag, 0) == 0) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

}  // namespace marivane::testing
