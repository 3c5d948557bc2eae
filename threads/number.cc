// number.cc -- a whole decimal number from one word.
#include "threads/number.h"

#include <cerrno>
#include <cstdlib>

namespace bobbin {

bool ReadNumber(const std::string &word, long low, long high, long *value) {
    const char *start = word.c_str();
    char *end = nullptr;
    errno = 0;
    long read = std::strtol(start, &end, 10);
    // A number past what a long holds reads as the long's limit, which the
    // limits asked for may reach where a long is 32 bits: it is refused.
    if (end == start || *end != '\0' || errno == ERANGE || read < low || read > high)
        return false;
    *value = read;
    return true;
}

} // namespace bobbin
