// output.cc -- writing a regular file by a temporary one renamed into place.
#include "tools/timeline/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace timeline {

namespace {

// Target is where the bytes go: the file itself for what is not a regular
// file, else the real path (through any symbolic link, which stays one)
// and a pattern for its temporary twin in the same directory.
struct Target {
    bool inPlace = false;
    std::string path;
    std::string temporary;
};

Target TargetOf(const std::string &path) {
    Target target;
    struct stat about;
    target.path = path;
    if (stat(path.c_str(), &about) == 0) {
        target.inPlace = !S_ISREG(about.st_mode);
        char real[PATH_MAX];
        if (!target.inPlace && realpath(path.c_str(), real) != nullptr)
            target.path = real;
    }
    target.temporary = target.path + ".XXXXXX";
    return target;
}

// Temporary() makes the temporary file with the mode a new file would get.
int Temporary(Target &target) {
    int fd = mkstemp(&target.temporary[0]);
    if (fd < 0)
        return -1;
    mode_t mask = umask(0);
    umask(mask);
    struct stat about;
    mode_t mode = stat(target.path.c_str(), &about) == 0 ? about.st_mode & 07777 : 0666 & ~mask;
    fchmod(fd, mode);
    return fd;
}

int WriteAll(int fd, const std::string &text) {
    for (size_t written = 0; written < text.size();) {
        ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0 ? EIO : errno;
        written += static_cast<size_t>(n);
    }
    return 0;
}

} // namespace

int CheckOutput(const std::string &path) {
    Target target = TargetOf(path);
    if (target.inPlace)
        return access(target.path.c_str(), W_OK) == 0 ? 0 : errno;
    int fd = Temporary(target);
    if (fd < 0)
        return errno;
    close(fd);
    unlink(target.temporary.c_str());
    return 0;
}

int WriteWhole(const std::string &path, const std::string &text, const char **step) {
    const char *ignored;
    const char *&failed = step != nullptr ? *step : ignored;
    Target target = TargetOf(path);
    int fd = target.inPlace ? open(target.path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC)
                            : Temporary(target);
    if (fd < 0) {
        failed = target.inPlace ? "open" : "create a temporary file beside it";
        return errno;
    }
    int error = WriteAll(fd, text);
    failed = "write";
    if (close(fd) != 0 && error == 0) {
        error = errno;
        failed = "close";
    }
    if (error == 0 && !target.inPlace &&
        rename(target.temporary.c_str(), target.path.c_str()) != 0) {
        error = errno;
        failed = "rename";
    }
    if (error != 0 && !target.inPlace)
        unlink(target.temporary.c_str());
    return error;
}

} // namespace timeline
