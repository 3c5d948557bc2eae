// minimal_switch_x86_64.S -- the floor for a stack switch, a reference row.
//
//   void MinimalSwitch(void **saveTo /* %rdi */, void *const *loadFrom /* %rsi */);
//
// Pushes the six callee-saved general registers, stores the stack pointer
// into *saveTo, loads it from *loadFrom, pops the same six and returns: the
// least any stack switch can do. Unlike the kernel's SWITCH it keeps no
// floating-point control state, which the ABI asks a callee to preserve.
// The saved frame, from the stored stack pointer upward:
//
//   | r15 | r14 | r13 | r12 | rbx | rbp | return address |
//
// MinimalRoot is where the first switch into a new context returns: it
// calls r13(r12), a function that must never return. The first frame puts
// the stack pointer at 8 mod 16, so the call is made aligned.

        .text

        .globl  MinimalSwitch
        .type   MinimalSwitch, @function
        .p2align 4
MinimalSwitch:
        .cfi_startproc
        pushq   %rbp
        pushq   %rbx
        pushq   %r12
        pushq   %r13
        pushq   %r14
        pushq   %r15
        movq    %rsp, (%rdi)
        movq    (%rsi), %rsp
        popq    %r15
        popq    %r14
        popq    %r13
        popq    %r12
        popq    %rbx
        popq    %rbp
        ret
        .cfi_endproc
        .size   MinimalSwitch, .-MinimalSwitch

        .globl  MinimalRoot
        .type   MinimalRoot, @function
        .p2align 4
MinimalRoot:
        .cfi_startproc
        .cfi_undefined rip
        movq    %r12, %rdi
        callq   *%r13
        ud2
        .cfi_endproc
        .size   MinimalRoot, .-MinimalRoot

        .section .note.GNU-stack,"",%progbits
