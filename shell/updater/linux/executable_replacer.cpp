/*
 * Installs an update by swapping the file behind the running executable's path and then starting
 * that path again in the same process. The path and arguments are captured during static
 * initialisation, and make_platform_installer passes them to the replacer together with reexecute.
 * install must succeed before finish is called, because finish only restarts whatever the path
 * then names.
 */
#include "executable_replacer.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>

#include "shell/updater/updater_texts.h"

namespace marivane::shell {
namespace {

namespace texts = updater_texts;

// Reads errno, so it has to run before another system call can overwrite it.
std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// A write may accept only part of the data, so the loop drops what was taken and continues; an
// interrupted call is simply repeated.
bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool looks_executable(std::string_view bytes) { return bytes.starts_with("\x7f" "ELF") || bytes.starts_with("#!"); }

// The executable and arguments as the process started, read before anything (a web engine
// rewriting its process title, an update renaming the file) can change them.
struct StartImage {
    std::string executable;
    std::vector<std::string> argv;
};

StartImage read_start_image() {
    StartImage image;
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    // readlink adds no terminating null, hence the explicit length. If it fails, the path stays
    // empty and install reports that the executable was not found.
    if (n > 0) image.executable.assign(path, static_cast<size_t>(n));
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    size_t start = 0;
    while (start < all.size()) {
        // Arguments are separated by null bytes, so "agent\0--x\0" gives "agent" and "--x". An
        // empty argument between two nulls is kept, which preserves the positions of those after
        // it.
        size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        image.argv.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return image;
}

const StartImage kStartImage = read_start_image();

}  // namespace

ExecutableReplacer::ExecutableReplacer(std::string executable, std::vector<std::string> argv, Restart restart)
    : executable_(std::move(executable)), argv_(std::move(argv)), restart_(std::move(restart)) {}

Result<Unit> ExecutableReplacer::install(const VerifiedPackage& package) {
    if (!looks_executable(package.bytes)) return Error{std::string(kNotAnExecutable)};
    if (executable_.empty()) return Error{"the agent's executable could not be found"};
    const size_t slash = executable_.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : executable_.substr(0, slash);
    // Without a slash, npos + 1 wraps to 0 and the whole string is the name.
    const std::string name = executable_.substr(slash + 1);

    mode_t mode = 0755;
    struct stat st{};
    // Carries the old file's permission bits over to the new one; 0755 applies only when they
    // cannot be read.
    if (::stat(executable_.c_str(), &st) == 0) mode = st.st_mode & 07777;

    // The temporary file shares the target's directory because rename cannot cross file systems.
    // mkstemp fills in the X characters in place, so temp then holds the real name.
    std::string temp = dir + "/." + name + ".update-XXXXXX";
    Fd out;
    out.fd = ::mkstemp(temp.data());
    if (out.fd < 0) return Error{errno_text("cannot write beside " + executable_)};
    const auto fail = [&](const std::string& what) {
        // The message is built before unlink, which could change errno.
        Error error{errno_text(what)};
        ::unlink(temp.c_str());
        return error;
    };
    if (!write_all(out.fd, package.bytes)) return fail("cannot write " + temp);
    // mkstemp creates the file readable and writable by its owner only, so without this step the
    // new version could not be executed.
    if (::fchmod(out.fd, mode) != 0) return fail("cannot make " + temp + " executable");
    // The contents must reach the disk before the rename; otherwise a crash could leave the
    // executable's name on an incomplete file.
    if (::fsync(out.fd) != 0) return fail("cannot flush " + temp);
    if (::rename(temp.c_str(), executable_.c_str()) != 0) return fail("cannot replace " + executable_);
    // Make the rename itself durable before the old image is given up.
    Fd dir_fd;
    dir_fd.fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The new file is already in place here, so a failed directory sync does not make install
    // fail.
    if (dir_fd.fd >= 0) ::fsync(dir_fd.fd);
    return Unit{};
}

void ExecutableReplacer::finish() { restart_(executable_, argv_); }

void reexecute(const std::string& executable, const std::vector<std::string>& argv) {
    std::vector<char*> args;
    // The pointers borrow from argv and executable, which must stay unchanged until execv; the
    // list has to end with a null pointer.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    if (args.empty()) args.push_back(const_cast<char*>(executable.c_str()));
    args.push_back(nullptr);
    // Descriptors the old image left inheritable (sockets, the engine's pipes) must not leak into the new one.
    ::close_range(3U, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execv(executable.c_str(), args.data());
    std::cerr << texts::kLogTag << " " << errno_text("cannot start the new version " + executable)
              << "; it runs at the next start" << std::endl;
}

std::unique_ptr<PackageInstaller> make_platform_installer() {
    return std::make_unique<ExecutableReplacer>(kStartImage.executable, kStartImage.argv, reexecute);
}

UpdateTarget platform_update_target() { return UpdateTarget{"linux", "x86_64", "executable"}; }

}  // namespace marivane::shell
