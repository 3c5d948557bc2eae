// run_streams.h -- a run's standard streams: its output and error kept in
// memory for the host, its input read from the host's text.
#pragma once

#include <string>

namespace bobbin {

// BeginRunStreams() has standard output and error go to memory from now on,
// and standard input read input, for the run about to start; whatever the
// host had written before is flushed first.
void BeginRunStreams(const std::string &input);

// EndRunStreams() hands over what the run wrote on its standard output and
// error since BeginRunStreams, and gives the host its own streams back.
void EndRunStreams(std::string *out, std::string *err);

// RunOutputPosition() is how many bytes the run in progress has written on
// its standard output so far, those still buffered among them.
long RunOutputPosition();

} // namespace bobbin

#ifdef __EMSCRIPTEN__
namespace bobbin {
// TakeWritten() is, on WebAssembly, what the host wrote on descriptor 1 or
// 2 outside runs since it last took it: a page has no terminal to show it.
std::string TakeWritten(int descriptor);
} // namespace bobbin
#endif
