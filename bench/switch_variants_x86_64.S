// switch_variants_x86_64.S -- the kernel's SWITCH taken apart, for the
// benchmark's --bobbin_variants rows (docs/performance.md): each variant
// saves the same registers into the same frame (threads/switch_x86_64.h)
// as SWITCH and differs only in what it does with the floating-point
// control words.
//
//   void SwitchNoControl(Thread *oldThread, Thread *newThread);
//       keeps no control words at all
//   void SwitchReadsOnly(Thread *oldThread, Thread *newThread);
//       reads the outgoing words into the frame and never loads any: not a
//       correct switch, only the reads' cost
//   void SwitchOwnWidths(Thread *oldThread, Thread *newThread);
//       SWITCH, with each word read back at the width it was stored at, so
//       that the loads are forwarded from the stores

#include "threads/switch.h"

// ENTER NAME: the symbol and the six pushes of SWITCH; LEAVE: its pops.
.macro ENTER name
        .globl  \name
        .type   \name, @function
        .p2align 6
\name:
        .cfi_startproc
        pushq   %rbp
        pushq   %rbx
        pushq   %r12
        pushq   %r13
        pushq   %r14
        pushq   %r15
        subq    $FRAME_R15, %rsp
        .cfi_adjust_cfa_offset FRAME_RETURN
        movq    %rsp, %rax
        movq    %rsp, (%rdi)
        movq    (%rsi), %rsp
.endm

.macro LEAVE
        addq    $FRAME_R15, %rsp
        popq    %r15
        popq    %r14
        popq    %r13
        popq    %r12
        popq    %rbx
        popq    %rbp
        ret
.endm

        .text

ENTER SwitchNoControl
        LEAVE
        .cfi_endproc
        .size   SwitchNoControl, .-SwitchNoControl

ENTER SwitchReadsOnly
        stmxcsr FRAME_MXCSR(%rax)
        fnstcw  FRAME_X87_CW(%rax)
        LEAVE
        .cfi_endproc
        .size   SwitchReadsOnly, .-SwitchReadsOnly

ENTER SwitchOwnWidths
        stmxcsr FRAME_MXCSR(%rax)
        fnstcw  FRAME_X87_CW(%rax)
        movl    FRAME_MXCSR(%rsp), %edx
        xorl    FRAME_MXCSR(%rax), %edx
        movzwl  FRAME_X87_CW(%rsp), %ecx
        xorw    FRAME_X87_CW(%rax), %cx
        andl    $0xffc0, %edx           // MXCSR's control bits
        orl     %ecx, %edx
        jnz     1f
0:      LEAVE
1:      ldmxcsr FRAME_MXCSR(%rsp)
        fldcw   FRAME_X87_CW(%rsp)
        jmp     0b
        .cfi_endproc
        .size   SwitchOwnWidths, .-SwitchOwnWidths

        .section .note.GNU-stack,"",%progbits
