// run_streams_web.cc -- standard streams on WebAssembly: the C library's
// writes and reads end in the two calls below, defined here in place of
// the host's, so that everything written lands in memory as bytes, whole
// and unsplit, and a run's input is the host's text. The C library's
// stream variables cannot be set here; a run's share of what was written
// is told by where the host's writing stood when the run began.
#include <stdio_ext.h>
#include <wasi/api.h>

#include <cstdio>
#include <string>

#include "threads/run_streams.h"

namespace bobbin {

namespace {

std::string written[3]; // by descriptor: 1 standard output, 2 error
size_t outMark = 0, errMark = 0;
std::string input;
size_t inputRead = 0;

} // namespace

void BeginRunStreams(const std::string &text) {
    std::fflush(stdout);
    std::fflush(stderr);
    outMark = written[1].size();
    errMark = written[2].size();
    input = text;
    inputRead = 0;
    __fpurge(stdin);
    std::clearerr(stdin);
}

void EndRunStreams(std::string *out, std::string *err) {
    std::fflush(stdout);
    std::fflush(stderr);
    *out = written[1].substr(outMark);
    *err = written[2].substr(errMark);
    written[1].resize(outMark);
    written[2].resize(errMark);
    input.clear();
    inputRead = 0;
    __fpurge(stdin);
    std::clearerr(stdin);
}

long RunOutputPosition() {
    // The C library's standard output knows no position of its own: it
    // tells only what it holds in its buffer.
    long buffered = std::ftell(stdout);
    return static_cast<long>(written[1].size() - outMark) + (buffered > 0 ? buffered : 0);
}

std::string TakeWritten(int descriptor) {
    std::fflush(descriptor == 1 ? stdout : stderr);
    std::string taken;
    taken.swap(written[descriptor == 1 ? 1 : 2]);
    return taken;
}

} // namespace bobbin

// The host's own calls, under names of their own, for files: the module's
// file system is the host's to keep.
extern "C" __wasi_errno_t HostWrite(__wasi_fd_t fd, const __wasi_ciovec_t *iovs, size_t iovsLength,
                                    __wasi_size_t *count)
    __attribute__((__import_module__("wasi_snapshot_preview1"), __import_name__("fd_write")));
extern "C" __wasi_errno_t HostRead(__wasi_fd_t fd, const __wasi_iovec_t *iovs, size_t iovsLength,
                                   __wasi_size_t *count)
    __attribute__((__import_module__("wasi_snapshot_preview1"), __import_name__("fd_read")));

extern "C" __wasi_errno_t __wasi_fd_write(__wasi_fd_t fd, const __wasi_ciovec_t *iovs,
                                          size_t iovsLength, __wasi_size_t *count) {
    if (fd != 1 && fd != 2)
        return HostWrite(fd, iovs, iovsLength, count);
    size_t total = 0;
    for (size_t i = 0; i < iovsLength; i++) {
        bobbin::written[fd].append(reinterpret_cast<const char *>(iovs[i].buf), iovs[i].buf_len);
        total += iovs[i].buf_len;
    }
    *count = static_cast<__wasi_size_t>(total);
    return __WASI_ERRNO_SUCCESS;
}

extern "C" __wasi_errno_t __wasi_fd_read(__wasi_fd_t fd, const __wasi_iovec_t *iovs,
                                         size_t iovsLength, __wasi_size_t *count) {
    if (fd != 0)
        return HostRead(fd, iovs, iovsLength, count);
    size_t total = 0;
    for (size_t i = 0; i < iovsLength; i++) {
        size_t left = bobbin::input.size() - bobbin::inputRead;
        size_t now = iovs[i].buf_len < left ? iovs[i].buf_len : left;
        bobbin::input.copy(reinterpret_cast<char *>(iovs[i].buf), now, bobbin::inputRead);
        bobbin::inputRead += now;
        total += now;
    }
    *count = static_cast<__wasi_size_t>(total);
    return __WASI_ERRNO_SUCCESS;
}
