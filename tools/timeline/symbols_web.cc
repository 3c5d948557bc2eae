// symbols_web.cc -- function names on WebAssembly, where a function's
// "address" is its place in the module's table of functions: the page's
// script (web/bobbin.js) reads the names the module carries in its name
// section, and this file asks it for the one a table entry holds.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdlib>

#include "tools/timeline/symbols.h"

namespace {

// NameOfEntry() is the module's name for the function at index of its
// table, demangled, as a string of the heap's (null when there is none).
EM_JS(char *, NameOfEntry, (uintptr_t index), {
    const names = Module["functionNames"];
    const entry = index < wasmTable.length ? wasmTable.get(index) : null;
    const name = entry && names ? names.get(Number(entry.name)) : undefined;
    if (name === undefined)
        return 0;
    const bytes = lengthBytesUTF8(name) + 1;
    const text = _malloc(bytes);
    stringToUTF8(name, text, bytes);
    return text;
});

} // namespace

namespace timeline {

std::string FunctionName(const void *code) {
    char *found = code != nullptr ? NameOfEntry(reinterpret_cast<uintptr_t>(code)) : nullptr;
    if (found == nullptr)
        return "";
    std::string name = found;
    std::free(found);
    // Plain, as the native table gives it: no namespace, no parameters.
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
