// json.cc -- JSON strings.
#include "tools/timeline/json.h"

#include <cstdio>

namespace timeline {

std::string Quote(const std::string &text) {
    std::string quoted = "\"";
    // Bytes are read unsigned so that those from 0x80 up, as in UTF-8 text, don't look negative
    // and fall under 0x20; they pass through unchanged.
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            quoted += "\\\"";
            break;
        case '\\':
            quoted += "\\\\";
            break;
        case '\n':
            quoted += "\\n";
            break;
        case '\t':
            quoted += "\\t";
            break;
        default:
            if (c < 0x20 || c == '<' || c == '>' || c == '&') {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", c);
                quoted += escape;
            } else {
                quoted += static_cast<char>(c);
            }
        }
    }
    return quoted + "\"";
}

} // namespace timeline
