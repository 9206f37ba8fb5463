// Registered in the test prefix as the handler of http and https addresses: appends the address
// the shell handed over to a file, one a line, instead of starting a browser.
// usage: opener_recorder.exe LOG_FILE ADDRESS
#include <windows.h>
#include <shellapi.h>

#include <string>

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 3) return 2;
    std::string line;
    const int n = WideCharToMultiByte(CP_UTF8, 0, argv[2], -1, nullptr, 0, nullptr, nullptr);
    line.resize(static_cast<size_t>(n > 0 ? n - 1 : 0));
    WideCharToMultiByte(CP_UTF8, 0, argv[2], -1, line.data(), n, nullptr, nullptr);
    line += '\n';
    // Several recorders may run at once: appends are atomic, and a sharing clash is retried.
    for (int attempt = 0; attempt < 100; ++attempt) {
        HANDLE f = CreateFileW(argv[1], FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (f != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
            CloseHandle(f);
            return 0;
        }
        Sleep(50);
    }
    return 1;
}
