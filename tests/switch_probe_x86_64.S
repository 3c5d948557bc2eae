// switch_probe_x86_64.S -- SWITCH called with known values in every
// register it must keep, for the tests.
//
//   void SwitchHolding(Thread *oldThread, Thread *newThread, uint64_t values[6]);
//
// Loads rbx, rbp, r12, r13, r14 and r15 from values, calls SWITCH, and once
// this thread runs again stores the same registers back into values. A
// switch that keeps them returns values unchanged, whatever the threads
// that ran in between held in those registers.

        .text
        .globl  SwitchHolding
        .type   SwitchHolding, @function
        .p2align 4
SwitchHolding:
        .cfi_startproc
        pushq   %rbp
        pushq   %rbx
        pushq   %r12
        pushq   %r13
        pushq   %r14
        pushq   %r15
        pushq   %rdx                    // values; also aligns the call
        .cfi_adjust_cfa_offset 56
        movq    0(%rdx), %rbx
        movq    8(%rdx), %rbp
        movq    16(%rdx), %r12
        movq    24(%rdx), %r13
        movq    32(%rdx), %r14
        movq    40(%rdx), %r15
        call    SWITCH@PLT
        popq    %rax
        movq    %rbx, 0(%rax)
        movq    %rbp, 8(%rax)
        movq    %r12, 16(%rax)
        movq    %r13, 24(%rax)
        movq    %r14, 32(%rax)
        movq    %r15, 40(%rax)
        popq    %r15
        popq    %r14
        popq    %r13
        popq    %r12
        popq    %rbx
        popq    %rbp
        .cfi_adjust_cfa_offset -56
        ret
        .cfi_endproc
        .size   SwitchHolding, .-SwitchHolding

        .section .note.GNU-stack,"",@progbits
