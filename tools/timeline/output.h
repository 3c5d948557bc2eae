// output.h -- the file a tool writes over (the timeline's page, the
// explorer's schedule): looked at before the work that
// fills it, and written whole after it or not at all.
//
// A regular file (or a path with nothing there yet) is written by way of a
// temporary file beside it, renamed over it once every byte and the close
// have succeeded: a run that fails, or a write that fails half way, leaves
// what was there. Anything else (a device, a pipe) is written in place.
#pragma once

#include <string>

namespace timeline {

// CheckOutput() tells, before any work is done, whether path could be
// written as WriteWhole writes it: 0, or the error number that says why not.
// It leaves nothing behind.
int CheckOutput(const std::string &path);

// WriteWhole() puts text at path: 0, or the error number of the step that
// failed, with what was at path as it was (a regular file's case). That
// step is named in *step, when given: "open", "create a temporary file
// beside it", "write", "close" or "rename".
int WriteWhole(const std::string &path, const std::string &text, const char **step = nullptr);

} // namespace timeline
