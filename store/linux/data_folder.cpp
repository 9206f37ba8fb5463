#include "store/data_folder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "store/store_texts.h"

namespace marivane {
namespace {

// An environment path counts only when it is absolute; a relative or empty one is ignored
// (the XDG base directory rules).
std::string absolute_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return {};
    return value;
}

std::string home_folder() {
    std::string home = absolute_env("HOME");
    if (!home.empty()) return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return found->pw_dir;
    }
    return {};
}

Error folder_error(const std::string& path, int error) {
    return Error{std::string(store_texts::kUnavailablePrefix) + std::string(store_texts::kNoDataFolder) + path + ": " +
                 std::strerror(error)};
}

// Makes `path` and its missing parents, each new one 0700; existing ones are left as they are.
Result<Unit> make_folders(const std::string& path) {
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (!part.empty() && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return folder_error(part, errno);
        if (slash == std::string::npos) break;
    }
    struct stat info{};
    if (stat(path.c_str(), &info) != 0) return folder_error(path, errno);
    if (!S_ISDIR(info.st_mode)) return folder_error(path, ENOTDIR);
    return Unit{};
}

}  // namespace

Result<std::string> make_data_folder() {
    std::string base = absolute_env("XDG_STATE_HOME");
    if (base.empty()) {
        const std::string home = home_folder();
        if (home.empty()) return folder_error("~", ENOENT);
        base = home + "/.local/state";
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    const std::string folder = base + "/marivane";
    auto made = make_folders(folder);
    if (!made.ok()) return Error{made.error()};
    return folder;
}

Result<Unit> create_user_only_file(const std::string& path) {
    // O_EXCL: an existing file (or a link planted in its place) is never opened here.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        close(fd);
        return Unit{};
    }
    if (errno == EEXIST) return Unit{};
    return Error{std::string(store_texts::kUnavailablePrefix) + path + ": " + std::strerror(errno)};
}

}  // namespace marivane
