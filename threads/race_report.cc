// race_report.cc -- a race told in one line: the variable, by its symbol
// when it is a program's static data, and both accesses with their source
// lines. The names and lines come from the binutils' nm and addr2line, run
// on this program's own file only when a race is reported, and kept.
#include <dlfcn.h>
#include <elf.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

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

// Unqualified() is a demangled name without "(anonymous namespace)::",
// which a program's file-local data mostly carries.
std::string Unqualified(std::string name) {
    const std::string anonymous = "(anonymous namespace)::";
    for (size_t at; (at = name.find(anonymous)) != std::string::npos;)
        name.erase(at, anonymous.size());
    return name;
}

// StaticName() is the symbol of the program's file that holds address,
// with the offset into it when that is not 0; "" when none does.
std::string StaticName(const void *address) {
    static std::map<uintptr_t, std::pair<uintptr_t, std::string>> *objects = nullptr;
    if (objects == nullptr) {
        objects = new std::map<uintptr_t, std::pair<uintptr_t, std::string>>;
        std::string table = Output("nm -C -S --defined-only " + OwnFile());
        size_t at = 0;
        while (at < table.size()) {
            size_t end = table.find('\n', at);
            std::string line = table.substr(at, end - at);
            at = end == std::string::npos ? table.size() : end + 1;
            unsigned long start = 0, size = 0;
            char kind = 0;
            int used = 0;
            if (std::sscanf(line.c_str(), "%lx %lx %c %n", &start, &size, &kind, &used) == 3 &&
                used > 0 && std::strchr("bBdDrRgGsSvV", kind) != nullptr)
                (*objects)[start] = {size, Unqualified(line.substr(used))};
        }
    }
    uintptr_t inFile = reinterpret_cast<uintptr_t>(address) - LoadBias(address);
    auto after = objects->upper_bound(inFile);
    if (after == objects->begin())
        return "";
    --after;
    uintptr_t offset = inFile - after->first;
    if (offset >= std::max<uintptr_t>(after->second.first, 1))
        return "";
    return offset == 0 ? after->second.second : after->second.second + "+" + std::to_string(offset);
}

// SourceLine() is "file:line" of the code that made a call returning to pc.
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

std::string RaceMessage(const void *address, const Side &now, const Side &before) {
    std::string variable = InFirstState(address) ? StaticName(address) : "";
    if (variable.empty())
        variable = "the variable at " + Hex(reinterpret_cast<uintptr_t>(address));
    return Told(now, false, variable) + "; " + Told(before, true, "it") +
           "; no synchronization orders the two";
}

} // namespace bobbin::race
