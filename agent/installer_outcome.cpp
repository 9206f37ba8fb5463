#include "installer_outcome.h"

#include <fstream>

namespace marivane {
namespace {

constexpr std::streamoff kTailBytes = 4096;

bool is_line_end(char c) { return c == '\n' || c == '\r'; }

}  // namespace

std::optional<std::string> last_installer_outcome(const std::filesystem::path& folder) {
    // Only a regular file: opening a pipe under this name would hold the start, and a stream
    // that cannot seek has no size.
    // No folder (the executable's could not be found) is not the working folder.
    if (folder.empty()) return std::nullopt;
    const std::filesystem::path path = folder / kInstallerLogName;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    std::ifstream log(path, std::ios::binary);
    if (!log) return std::nullopt;
    log.seekg(0, std::ios::end);
    const std::streamoff size = log.tellg();
    if (size < 0) return std::nullopt;
    const std::streamoff start = size > kTailBytes ? size - kTailBytes : 0;
    log.seekg(start);
    std::string tail(static_cast<size_t>(size - start), '\0');
    log.read(tail.data(), static_cast<std::streamsize>(tail.size()));
    tail.resize(static_cast<size_t>(log.gcount()));

    size_t end = tail.size();
    while (end > 0 && is_line_end(tail[end - 1])) --end;
    if (end == 0) return std::nullopt;
    size_t begin = end;
    while (begin > 0 && !is_line_end(tail[begin - 1])) --begin;
    // A line cut by the tail window is still reported, from where the window starts.
    std::string line = tail.substr(begin, end - begin);
    // The log is the installer's text: keep it to one printable line on standard error.
    for (char& c : line) {
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    }
    return line;
}

}  // namespace marivane
