// symbols.cc -- function names from the ELF symbol table of the program's file.
//
// A thread's entry is mostly a static function, which the dynamic symbol
// table does not hold; the full table (.symtab) does, unless the file was
// stripped. The file is read once and its functions kept by address.
#include "tools/timeline/symbols.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

namespace timeline {

namespace {

struct Function {
    uint64_t size;
    std::string name;
};

// Table is the functions of one loaded file, by address relative to where
// the file's addresses start.
struct Table {
    bool loaded = false;
    std::map<uint64_t, Function> functions;
};

template <class T> bool ReadAt(const std::vector<char> &file, uint64_t offset, T *out) {
    if (offset > file.size() || file.size() - offset < sizeof(T))
        return false;
    std::memcpy(out, file.data() + offset, sizeof(T));
    return true;
}

// Plain() is a symbol's name demangled, without parameters or qualifiers.
// The compiler's copies of a function carry a suffix after a dot
// (".lto_priv.0", ".constprop.0"), which no mangled name has.
std::string Plain(const char *symbol) {
    std::string mangled = symbol;
    size_t dot = mangled.find('.');
    if (dot != std::string::npos && dot > 0)
        mangled.erase(dot);
    int status = 0;
    char *demangled = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled != nullptr ? demangled : mangled;
    std::free(demangled);
    return PlainName(name);
}

// Load() reads the function symbols of the ELF file at path; relative says
// whether its addresses count from where it was loaded (a PIE or library).
void Load(const std::string &path, Table *table, bool *relative) {
    table->loaded = true;
    std::ifstream in(path, std::ios::binary);
    std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Elf64_Ehdr header;
    if (!ReadAt(file, 0, &header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64)
        return;
    *relative = header.e_type == ET_DYN;
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    for (size_t i = 0; i < sections.size(); i++)
        if (!ReadAt(file, header.e_shoff + i * sizeof(Elf64_Shdr), &sections[i]))
            return;
    for (const Elf64_Shdr &section : sections) {
        if (section.sh_type != SHT_SYMTAB || section.sh_link >= sections.size())
            continue;
        const Elf64_Shdr &strings = sections[section.sh_link];
        for (uint64_t at = 0; at + sizeof(Elf64_Sym) <= section.sh_size; at += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol;
            if (!ReadAt(file, section.sh_offset + at, &symbol) ||
                ELF64_ST_TYPE(symbol.st_info) != STT_FUNC || symbol.st_value == 0 ||
                symbol.st_name >= strings.sh_size)
                continue;
            const char *name = file.data() + strings.sh_offset + symbol.st_name;
            if (strings.sh_offset + strings.sh_size > file.size() ||
                std::memchr(name, '\0', strings.sh_size - symbol.st_name) == nullptr)
                continue;
            table->functions[symbol.st_value] = Function{symbol.st_size, Plain(name)};
        }
    }
}

} // namespace

std::string FunctionName(const void *code) {
    Dl_info info{};
    if (code == nullptr || dladdr(code, &info) == 0 || info.dli_fname == nullptr)
        return "";
    static std::map<std::string, std::pair<Table, bool>> files;
    // The program itself may be named by how it was started; its own file
    // is always there to read.
    std::string path = info.dli_fname;
    if (path.empty() || path.find('/') == std::string::npos)
        path = "/proc/self/exe";
    std::pair<Table, bool> &file = files[path];
    if (!file.first.loaded)
        Load(path, &file.first, &file.second);
    uint64_t address = reinterpret_cast<uintptr_t>(code);
    if (file.second)
        address -= reinterpret_cast<uintptr_t>(info.dli_fbase);
    auto after = file.first.functions.upper_bound(address);
    if (after == file.first.functions.begin())
        return info.dli_sname != nullptr ? Plain(info.dli_sname) : "";
    --after;
    if (address < after->first + std::max<uint64_t>(after->second.size, 1))
        return after->second.name;
    return info.dli_sname != nullptr ? Plain(info.dli_sname) : "";
}

} // namespace timeline
