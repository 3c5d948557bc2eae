// elf_symbols.h -- the symbols of this process's own program file, read
// from its ELF symbol table, for the race-checking build's reports.
#pragma once

#include <cstdint>
#include <string>

namespace bobbin::elf {

// SymbolAt() is the demangled name of the symbol of the program's file
// whose bytes hold address (data when data is true, else code), with
// "+offset" when address is not its first byte; "" when none does or the
// file has no symbol table.
std::string SymbolAt(const void *address, bool data);

// LoadSymbols() reads the table now, if it is not read yet: reading it
// takes more stack than a thread of the kernel has.
void LoadSymbols();

} // namespace bobbin::elf
