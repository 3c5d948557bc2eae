// run_streams.cc -- a run's standard streams as memory streams, put in
// place of the host's: the C library lets its three stream variables be set.
#include "threads/run_streams.h"

#include <stdio_ext.h>

#include <cstdio>

#include "machine/sysdep.h"

namespace bobbin {

namespace {

// Capture is a memory stream that stands for standard output or error
// during runs. Opened once and rewound for each run: opening one costs
// more than a small run itself.
struct Capture {
    FILE *stream = nullptr;
    char *bytes = nullptr;
    size_t length = 0;

    FILE *Rewound() {
        if (stream == nullptr)
            stream = open_memstream(&bytes, &length);
        // Only a run's own misuse (closing the stream) could make this fail.
        // The flush that took the last run's bytes left length at the
        // stream's position: a stream nobody wrote to is still at its start,
        // with nothing to ask or seek.
        ASSERT(stream != nullptr && (length == 0 || fseeko(stream, 0, SEEK_SET) == 0));
        clearerr(stream);
        return stream;
    }
    // TakeInto() puts what the run wrote since the stream was rewound in
    // text, whose room is kept.
    void TakeInto(std::string *text) {
        std::fflush(stream);
        text->assign(bytes, length);
    }
};

// FlushHost() flushes a host stream that holds bytes not yet written: most
// runs of a search follow another run, with nothing printed between.
void FlushHost(FILE *stream) {
    if (__fpending(stream) != 0)
        std::fflush(stream);
}

Capture capturedOut, capturedErr;

// InputOf() is a stream of input for a run's standard input. Most runs
// have none, and one empty stream, rewound, serves them all.
FILE *emptyInput = nullptr;
char noBytes[1];

FILE *InputOf(const std::string &input) {
    if (!input.empty())
        return fmemopen(const_cast<char *>(input.data()), input.size(), "r");
    if (emptyInput == nullptr)
        emptyInput = fmemopen(noBytes, 0, "r");
    if (emptyInput == nullptr || (ftello(emptyInput) != 0 && fseeko(emptyInput, 0, SEEK_SET) != 0))
        return fmemopen(noBytes, 0, "r");
    clearerr(emptyInput);
    return emptyInput;
}

FILE *hostOut = nullptr, *hostErr = nullptr, *hostIn = nullptr;

} // namespace

void BeginRunStreams(const std::string &input) {
    FlushHost(stdout);
    FlushHost(stderr);
    hostOut = stdout;
    hostErr = stderr;
    hostIn = stdin;
    stdout = capturedOut.Rewound();
    stderr = capturedErr.Rewound();
    stdin = InputOf(input);
    ASSERT(stdout != nullptr && stderr != nullptr && stdin != nullptr);
}

long RunOutputPosition() { return std::ftell(stdout); }

void EndRunStreams(std::string *out, std::string *err) {
    capturedOut.TakeInto(out);
    capturedErr.TakeInto(err);
    if (stdin != emptyInput)
        std::fclose(stdin);
    stdout = hostOut;
    stderr = hostErr;
    stdin = hostIn;
}

} // namespace bobbin
