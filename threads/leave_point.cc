// leave_point.cc -- the executable's own code, the system call instructions
// and the trap after each instruction, for each processor.
#include "threads/leave_point.h"

#include <link.h>
#include <ucontext.h>

#include <cerrno>
#include <cstring>

namespace bobbin::contain {

namespace {

struct CodeRange {
    uintptr_t start, end;
};
constexpr int MostRanges = 8;
CodeRange ownCode[MostRanges];
int ownCodeRanges = 0;

// The first object the dynamic linker lists is the executable itself.
int NoteExecutable(dl_phdr_info *info, size_t, void *) {
    for (int i = 0; i < info->dlpi_phnum && ownCodeRanges < MostRanges; i++) {
        const ElfW(Phdr) &segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0)
            continue;
        uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        ownCode[ownCodeRanges++] = {start, start + segment.p_memsz};
    }
    return 1;
}

bool InOwnCode(uintptr_t at) {
    for (int i = 0; i < ownCodeRanges; i++)
        if (at >= ownCode[i].start && at < ownCode[i].end)
            return true;
    return false;
}

// Code is read only from its own page: an instruction before the first of
// a page may lie on one that is not mapped.
bool SamePage(uintptr_t at, uintptr_t before) { return (at >> 12) == (before >> 12); }

#if defined(__x86_64__)
constexpr unsigned char SystemCallInstruction[] = {0x0f, 0x05}; // syscall

long ResultOf(const ucontext_t *interrupted) { return interrupted->uc_mcontext.gregs[REG_RAX]; }
#elif defined(__aarch64__)
constexpr unsigned char SystemCallInstruction[] = {0x01, 0x00, 0x00, 0xd4}; // svc #0

long ResultOf(const ucontext_t *interrupted) {
    return static_cast<long>(interrupted->uc_mcontext.regs[0]);
}
#endif

#if defined(__x86_64__) || defined(__aarch64__)
bool SystemCallAt(uintptr_t at) {
    return std::memcmp(reinterpret_cast<const void *>(at), SystemCallInstruction,
                       sizeof SystemCallInstruction) == 0;
}

// A signal that interrupts a system call waiting for something leaves the
// code either at the call again, to restart it on return, or just after
// it with the call's result EINTR.
bool AtInterruptedSystemCall(const ucontext_t *interrupted, uintptr_t at) {
    if (SystemCallAt(at))
        return true;
    uintptr_t before = at - sizeof SystemCallInstruction;
    return SamePage(at, before) && SystemCallAt(before) && ResultOf(interrupted) == -EINTR;
}
#endif

} // namespace

void FindOwnCode() { dl_iterate_phdr(NoteExecutable, nullptr); }

uintptr_t InterruptedAt(const void *context) {
    const ucontext_t *interrupted = static_cast<const ucontext_t *>(context);
#if defined(__x86_64__)
    return static_cast<uintptr_t>(interrupted->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<uintptr_t>(interrupted->uc_mcontext.pc);
#else
    (void)interrupted;
    return 0;
#endif
}

Place PlaceOf(const void *context) {
    uintptr_t at = InterruptedAt(context);
    if (at == 0 || ownCodeRanges == 0 || InOwnCode(at))
        return Place::OwnCode;
#if defined(__x86_64__) || defined(__aarch64__)
    if (AtInterruptedSystemCall(static_cast<const ucontext_t *>(context), at))
        return Place::SystemCall;
#endif
    return Place::Library;
}

bool RepeatsItself(const void *context) {
#if defined(__x86_64__)
    const unsigned char *code = reinterpret_cast<const unsigned char *>(InterruptedAt(context));
    bool repeated = false;
    int i = 0;
    // The prefixes come first: rep or repne, an operand size, a REX byte.
    for (; i < 3 &&
           SamePage(reinterpret_cast<uintptr_t>(code), reinterpret_cast<uintptr_t>(code + i + 1));
         i++) {
        unsigned char byte = code[i];
        if (byte == 0xf2 || byte == 0xf3)
            repeated = true;
        else if (byte != 0x66 && (byte & 0xf0) != 0x40)
            break;
    }
    unsigned char opcode = code[i];
    // movs, cmps, stos, lods, scas, in their byte and wider forms.
    return repeated && ((opcode >= 0xa4 && opcode <= 0xa7) || (opcode >= 0xaa && opcode <= 0xaf));
#else
    (void)context;
    return false;
#endif
}

bool StepEachInstruction(void *context, bool on) {
#if defined(__x86_64__)
    constexpr greg_t TrapFlag = 0x100;
    greg_t &flags = static_cast<ucontext_t *>(context)->uc_mcontext.gregs[REG_EFL];
    flags = on ? flags | TrapFlag : flags & ~TrapFlag;
    return true;
#else
    // AArch64 steps only under a debugger's control.
    (void)context;
    (void)on;
    return false;
#endif
}

} // namespace bobbin::contain
