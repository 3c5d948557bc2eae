// number.cc -- a whole decimal number from one word.
#include "threads/number.h"

#include <cstdlib>

namespace bobbin {

bool ReadNumber(const std::string &word, long low, long high, long *value) {
    const char *start = word.c_str();
    char *end = nullptr;
    long read = std::strtol(start, &end, 10);
    // A number past what a long holds reads as the long's limit, which is
    // outside any limits asked for but the long's own.
    if (end == start || *end != '\0' || read < low || read > high)
        return false;
    *value = read;
    return true;
}

} // namespace bobbin
