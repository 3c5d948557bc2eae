// json.h -- the bits of JSON the two output formats write.
#pragma once

#include <string>

namespace timeline {

// Quote() is text as a JSON string. Besides what JSON demands, it escapes
// '<', '>' and '&', so that the string may stand inside an HTML script.
std::string Quote(const std::string &text);

} // namespace timeline
