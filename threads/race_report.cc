// race_report.cc -- a race told in one line: the variable, by its symbol
// when it is a program's static data (threads/elf_symbols.h), else by its
// address and where the memory came from, and both accesses with their
// source lines. The lines come from the binutils' addr2line, run on this
// program's own file only when a race is reported, and kept.
#include <dlfcn.h>
#include <elf.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "threads/elf_symbols.h"
#include "threads/firststate.h"
#include "threads/race_check.h"

namespace bobbin::race {

namespace {

// OwnFile() is this process's program file, as another process can name it.
std::string OwnFile() { return "/proc/" + std::to_string(getpid()) + "/exe"; }

// Output() is what command wrote on its standard output.
std::string Output(const std::string &command) {
    std::string text;
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return text;
    char chunk[256];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
        text.append(chunk, got);
    pclose(pipe);
    return text;
}

// LoadBias() is what to take off a run-time address for the address in
// the program's file: where it was loaded, for a position-independent one.
uintptr_t LoadBias(const void *address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fbase == nullptr)
        return 0;
    const auto *header = static_cast<const Elf64_Ehdr *>(info.dli_fbase);
    return header->e_type == ET_DYN ? reinterpret_cast<uintptr_t>(info.dli_fbase) : 0;
}

std::string Hex(uintptr_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(value));
    return text;
}

} // namespace

std::string SourceLine(const void *pc) {
    static std::map<const void *, std::string> *lines = nullptr;
    if (lines == nullptr)
        lines = new std::map<const void *, std::string>;
    auto found = lines->find(pc);
    if (found != lines->end())
        return found->second;
    uintptr_t inFile = reinterpret_cast<uintptr_t>(pc) - 1 - LoadBias(pc);
    std::string line = Output("addr2line -e " + OwnFile() + " " + Hex(inFile));
    while (!line.empty() && (line.back() == '\n' || line.back() == ' '))
        line.pop_back();
    size_t note = line.find(" (discriminator");
    if (note != std::string::npos)
        line.erase(note);
    const std::string tree = BOBBIN_SOURCE_DIR;
    if (line.compare(0, tree.size(), tree) == 0)
        line.erase(0, tree.size());
    if (line.empty() || line.compare(0, 2, "??") == 0)
        line = "code at " + Hex(reinterpret_cast<uintptr_t>(pc));
    (*lines)[pc] = line;
    return line;
}

namespace {

// Told() is one side of a race: who, what, where, holding which locks, when.
std::string Told(const Side &side, bool earlier, const std::string &what) {
    std::string text = "#" + std::to_string(side.thread) + " \"" + side.threadName + "\" ";
    text += side.write ? (earlier ? "wrote " : "writes ") : (earlier ? "read " : "reads ");
    text += what + " at " + SourceLine(side.pc);
    text += side.locks[0] == '\0' ? std::string(" holding no lock")
                                  : std::string(" holding ") + side.locks;
    text += ", tick " + std::to_string(side.tick);
    return text;
}

} // namespace

std::string VariableName(const void *address, const Origin &origin) {
    std::string name = InFirstState(address) ? elf::SymbolAt(address, true) : "";
    if (!name.empty())
        return name;
    name = "the variable at " + Hex(reinterpret_cast<uintptr_t>(address));
    if (origin.kind == Origin::Heap) {
        name += " (byte " + std::to_string(origin.offset) + " of a block of the heap that #" +
                std::to_string(origin.thread) + " allocated at " + SourceLine(origin.caller) +
                ", tick " + std::to_string(origin.tick) + ")";
    } else if (origin.kind == Origin::Stack) {
        name += " (on the stack of #" + std::to_string(origin.thread) + " \"" + origin.threadName +
                "\"";
        std::string frame = origin.caller != nullptr
                                ? elf::SymbolAt(static_cast<const char *>(origin.caller) - 1, false)
                                : "";
        frame = frame.substr(0, frame.find('+'));
        if (!frame.empty())
            name += ", in the frame of " + frame;
        name += ")";
    }
    return name;
}

std::string RaceMessage(const std::string &variable, const Side &now, const Side &before) {
    return Told(now, false, variable) + "; " + Told(before, true, "it") +
           "; no synchronization orders the two";
}

} // namespace bobbin::race
