// write_whole.h -- a file written whole or not at all.
#pragma once

#include <string>

namespace explore {

// WriteWhole() writes text to path by way of a temporary file beside it,
// renamed over it once every write and the close have succeeded, so that a
// failure leaves what was there. What is not a regular file (a device, a
// pipe) is written in place. False with *error when any step fails.
bool WriteWhole(const std::string &path, const std::string &text, std::string *error);

} // namespace explore
