// elf_symbols.cc -- the symbol table of /proc/self/exe, read once.
//
// The table is read with the host's calls alone (no tool run beside the
// program); addresses are taken back to the file's by the load bias of a
// position-independent program.
#include "threads/elf_symbols.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

namespace bobbin::elf {

namespace {

struct Symbol {
    uint64_t size;
    std::string name;
};

using Table = std::map<uint64_t, Symbol>; // by the address in the file

struct Tables {
    Table data, code;
};

std::string Demangled(const char *name) {
    int status = 0;
    char *plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string text = status == 0 && plain != nullptr ? plain : name;
    std::free(plain);
    const std::string anonymous = "(anonymous namespace)::";
    for (size_t at; (at = text.find(anonymous)) != std::string::npos;)
        text.erase(at, anonymous.size());
    return text;
}

// Read() fills tables from the ELF file at bytes.
void Read(const unsigned char *bytes, size_t length, Tables *tables) {
    const auto *header = reinterpret_cast<const Elf64_Ehdr *>(bytes);
    if (length < sizeof *header || std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 ||
        header->e_ident[EI_CLASS] != ELFCLASS64 ||
        header->e_shoff + uint64_t{header->e_shnum} * sizeof(Elf64_Shdr) > length)
        return;
    const auto *sections = reinterpret_cast<const Elf64_Shdr *>(bytes + header->e_shoff);
    for (unsigned i = 0; i < header->e_shnum; i++) {
        const Elf64_Shdr &table = sections[i];
        if (table.sh_type != SHT_SYMTAB || table.sh_link >= header->e_shnum)
            continue;
        const Elf64_Shdr &names = sections[table.sh_link];
        if (table.sh_offset + table.sh_size > length || names.sh_offset + names.sh_size > length)
            continue;
        const auto *symbols = reinterpret_cast<const Elf64_Sym *>(bytes + table.sh_offset);
        const char *strings = reinterpret_cast<const char *>(bytes + names.sh_offset);
        for (size_t k = 0; k < table.sh_size / sizeof(Elf64_Sym); k++) {
            const Elf64_Sym &symbol = symbols[k];
            int type = ELF64_ST_TYPE(symbol.st_info);
            if (symbol.st_shndx == SHN_UNDEF || symbol.st_name >= names.sh_size ||
                (type != STT_OBJECT && type != STT_FUNC))
                continue;
            Table &into = type == STT_OBJECT ? tables->data : tables->code;
            into[symbol.st_value] = Symbol{symbol.st_size, Demangled(strings + symbol.st_name)};
        }
    }
}

const Tables &Own() {
    static Tables *tables = nullptr;
    if (tables != nullptr)
        return *tables;
    tables = new Tables;
    int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    struct stat file {};
    if (fd >= 0 && fstat(fd, &file) == 0 && file.st_size > 0) {
        size_t length = static_cast<size_t>(file.st_size);
        void *bytes = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
        if (bytes != MAP_FAILED) {
            Read(static_cast<const unsigned char *>(bytes), length, tables);
            munmap(bytes, length);
        }
    }
    if (fd >= 0)
        close(fd);
    return *tables;
}

// LoadBias() is what to take off a run-time address of the program for
// the address in its file: where a position-independent one was loaded.
uintptr_t LoadBias(const void *address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fbase == nullptr)
        return 0;
    const auto *header = static_cast<const Elf64_Ehdr *>(info.dli_fbase);
    return header->e_type == ET_DYN ? reinterpret_cast<uintptr_t>(info.dli_fbase) : 0;
}

} // namespace

void LoadSymbols() { Own(); }

std::string SymbolAt(const void *address, bool data) {
    const Table &table = data ? Own().data : Own().code;
    uintptr_t inFile = reinterpret_cast<uintptr_t>(address) - LoadBias(address);
    auto after = table.upper_bound(inFile);
    if (after == table.begin())
        return "";
    --after;
    uint64_t offset = inFile - after->first;
    if (offset >= std::max<uint64_t>(after->second.size, 1))
        return "";
    return offset == 0 ? after->second.name : after->second.name + "+" + std::to_string(offset);
}

} // namespace bobbin::elf
