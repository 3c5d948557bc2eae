// symbols.h -- the name of a function of this program, from its address.
#pragma once

#include <string>

namespace timeline {

// FunctionName() is the plain name of the function that code lies in
// ("CallFuncs", without namespace or parameters), read from the symbol
// table of the file it was loaded from; "" when that file has none for it.
std::string FunctionName(const void *code);

// PlainName() is a demangled name as FunctionName gives it: no anonymous
// namespace, no enclosing scope, no parameters.
inline std::string PlainName(std::string name) {
    const std::string anonymous = "(anonymous namespace)::";
    for (size_t at; (at = name.find(anonymous)) != std::string::npos;)
        name.erase(at, anonymous.size());
    size_t paren = name.find('(');
    if (paren != std::string::npos)
        name.erase(paren);
    size_t colons = name.rfind("::");
    if (colons != std::string::npos)
        name.erase(0, colons + 2);
    return name;
}

} // namespace timeline
