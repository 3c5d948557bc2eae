// write_whole.cc -- a file written by way of a temporary one beside it.
#include "tools/explore/write_whole.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace explore {

// Chooses first where the text goes: a path that exists and is not a regular file is opened
// itself, any other gets a uniquely named file in the same directory, where rename() can replace
// path in one step. Each step that fails returns through the fail lambda, which builds the message
// from errno.
bool WriteWhole(const std::string &path, const std::string &text, std::string *error) {
    struct stat about;
    bool inPlace = stat(path.c_str(), &about) == 0 && !S_ISREG(about.st_mode);
    std::string temporary = path + ".XXXXXX";
    int fd = inPlace ? open(path.c_str(), O_WRONLY | O_TRUNC) : mkstemp(&temporary[0]);
    auto fail = [&](const char *step) {
        *error =
            std::string("cannot write ") + path + " (" + step + ": " + std::strerror(errno) + ")";
        // Comes after the message is built, since unlink() may change errno.
        if (!inPlace)
            unlink(temporary.c_str());
        return false;
    };
    if (fd < 0)
        return fail(inPlace ? "open" : "create a temporary file beside it");
    if (!inPlace) {
        // umask() can be read only by setting it, so it is put back at once. mkstemp() makes the
        // file 0600; with a mask of 022 it becomes 0644.
        mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
    }
    for (size_t written = 0; written < text.size();) {
        ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            // close() may change errno, which fail() reads.
            int saved = errno;
            close(fd);
            errno = saved;
            return fail("write");
        }
        written += static_cast<size_t>(n);
    }
    if (close(fd) != 0)
        return fail("close");
    if (!inPlace && rename(temporary.c_str(), path.c_str()) != 0)
        return fail("rename");
    return true;
}

} // namespace explore
