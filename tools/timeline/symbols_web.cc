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
// The body is JavaScript, which the C++ layout would break.
// clang-format off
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
// clang-format on

} // namespace

namespace timeline {

std::string FunctionName(const void *code) {
    char *found = code != nullptr ? NameOfEntry(reinterpret_cast<uintptr_t>(code)) : nullptr;
    if (found == nullptr)
        return "";
    std::string name = found;
    std::free(found);
    return PlainName(name);
}

} // namespace timeline
