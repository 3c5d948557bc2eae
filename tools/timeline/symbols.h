// symbols.h -- the name of a function of this program, from its address.
#pragma once

#include <string>

namespace timeline {

// FunctionName() is the plain name of the function that code lies in
// ("CallFuncs", without namespace or parameters), read from the symbol
// table of the file it was loaded from; "" when that file has none for it.
std::string FunctionName(const void *code);

} // namespace timeline
