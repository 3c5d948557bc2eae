// host_shims.cc -- calls of the host the module's C library lacks, made only
// on paths that never run in it (a forked worker's, with one worker and no
// fork): each fails, as the host's call would where it is not supported.
#include <cerrno>

extern "C" int prctl(int, ...) {
    errno = ENOSYS;
    return -1;
}
