// number.h -- a whole decimal number read from one word, within limits: the
// reading every command line and schedule file of the tree shares, so that
// each says no to the same words.
#pragma once

#include <string>

namespace bobbin {

// ReadNumber() reads word as a whole decimal number within [low, high]
// into *value; false, leaving *value alone, for an empty word, one with
// anything after its digits, or a number outside the limits.
bool ReadNumber(const std::string &word, long low, long high, long *value);

} // namespace bobbin
