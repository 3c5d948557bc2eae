// switch_x86_64_sysv.S -- SWITCH and ThreadRoot for x86-64, System V ABI.
//
//   void SWITCH(Thread *oldThread /* %rdi */, Thread *newThread /* %rsi */);
//
// Saved on the outgoing stack: the six callee-saved general registers and
// the floating-point control state the ABI obliges a callee to preserve.
// The frame of a suspended thread, from stackTop upward (switch.h has the
// offsets):
//
//   +------------------+------------------+ <- stackTop (the Thread's first word)
//   |  MXCSR (4 bytes) | x87 CW | unused  |  +0
//   +------------------+------------------+
//   |                 r15                 |  +8
//   |                 r14                 |  +16
//   |                 r13                 |  +24
//   |                 r12                 |  +32
//   |                 rbx                 |  +40
//   |                 rbp                 |  +48
//   |   return address (into Run, or      |  +56
//   |   ThreadRoot for a new thread)      |
//   +-------------------------------------+
//
// Reading MXCSR and the x87 control word is cheap and writing them is not,
// and they almost never differ between threads: both are loaded only when
// the incoming pair differs from the outgoing one (for MXCSR only its
// control bits count: its exception flags are not preserved across calls).
// Two choices keep this close to a switch that saves nothing of them:
// - The outgoing values are read just after the stack pointers are swapped,
//   into the outgoing frame (its address kept in %rax). Nothing between the
//   two moves touches the floating-point state, so they are still the
//   outgoing thread's; read before the swap, the microcoded stmxcsr holds up
//   the load of the new stack pointer that all the restoring waits on.
// - The two words are compared as one 64-bit slot under one mask (MXCSR's
//   control bits 6-15, the control word in bits 32-47; bits 48-63 are never
//   written on the outgoing side), so the common case is one branch.
// Not saved: rax, rcx, rdx, rsi, rdi, r8-r11, the vector and x87 data
// registers, the flags, the signal mask.
//
// Alignment: SWITCH is called with %rsp 16-byte aligned, so the frame sits
// at 8 mod 16 and needs nothing more. ThreadRoot is entered with %rsp at the
// RootStack record, which the first frame places 16-byte aligned, so each
// of its calls is made with %rsp aligned as the ABI wants.
//
// The call-frame notes describe the frame as it is built and taken down, so
// a debugger unwinds out of SWITCH at every instruction. They stay true
// across the change of %rsp: the incoming stack holds a frame of the same
// shape, and from there the unwinding goes on into the incoming thread.

#include "threads/switch.h"

// The bits of the frame's floating-point slot that belong to a thread.
#define FP_CONTROL_BITS 0x0000ffff0000ffc0

        .text

        .globl  SWITCH
        .type   SWITCH, @function
        .p2align 6
SWITCH:
        .cfi_startproc
        pushq   %rbp
        .cfi_adjust_cfa_offset 8
        .cfi_rel_offset rbp, 0
        pushq   %rbx
        .cfi_adjust_cfa_offset 8
        .cfi_rel_offset rbx, 0
        pushq   %r12
        .cfi_adjust_cfa_offset 8
        .cfi_rel_offset r12, 0
        pushq   %r13
        .cfi_adjust_cfa_offset 8
        .cfi_rel_offset r13, 0
        pushq   %r14
        .cfi_adjust_cfa_offset 8
        .cfi_rel_offset r14, 0
        pushq   %r15
        .cfi_adjust_cfa_offset 8
        .cfi_rel_offset r15, 0
        subq    $8, %rsp
        .cfi_adjust_cfa_offset 8
        movq    %rsp, %rax

        // Nothing runs between the store of one stack pointer and the load
        // of the other.
        movq    %rsp, (%rdi)
        movq    (%rsi), %rsp

        stmxcsr FRAME_FP_CONTROL(%rax)
        fnstcw  FRAME_FP_CONTROL+4(%rax)
        movq    FRAME_FP_CONTROL(%rsp), %rdx
        xorq    FRAME_FP_CONTROL(%rax), %rdx
        movabsq $FP_CONTROL_BITS, %rcx
        testq   %rcx, %rdx
        jnz     .Lload_fp_control
.Lrestore:
        .cfi_remember_state
        addq    $8, %rsp
        .cfi_adjust_cfa_offset -8
        popq    %r15
        .cfi_adjust_cfa_offset -8
        .cfi_restore r15
        popq    %r14
        .cfi_adjust_cfa_offset -8
        .cfi_restore r14
        popq    %r13
        .cfi_adjust_cfa_offset -8
        .cfi_restore r13
        popq    %r12
        .cfi_adjust_cfa_offset -8
        .cfi_restore r12
        popq    %rbx
        .cfi_adjust_cfa_offset -8
        .cfi_restore rbx
        popq    %rbp
        .cfi_adjust_cfa_offset -8
        .cfi_restore rbp
        ret
        .cfi_restore_state

.Lload_fp_control:
        ldmxcsr FRAME_FP_CONTROL(%rsp)
        fldcw   FRAME_FP_CONTROL+4(%rsp)
        jmp     .Lrestore
        .cfi_endproc
        .size   SWITCH, .-SWITCH

// ThreadRoot: entered by SWITCH's return with %rsp at the RootStack record
// and %rbp zero. The record's base is kept in %rbx, which the callees
// preserve. The return address is marked undefined, so that a debugger's
// backtrace of every thread ends here.
//
// A debugger looks up a return address less one. The first frame's return
// address is ThreadRoot itself, so the byte before it, a no-op that never
// runs, is given to the same notes and a name of its own: stopped inside
// SWITCH on the way into a new thread, the backtrace ends at
// ThreadRoot.unstarted.
        .globl  ThreadRoot
        .type   ThreadRoot, @function
        .type   ThreadRoot.unstarted, @function
        .p2align 4
        .cfi_startproc
        .cfi_undefined rip
ThreadRoot.unstarted:
        nop
        .size   ThreadRoot.unstarted, .-ThreadRoot.unstarted
ThreadRoot:
        movq    %rsp, %rbx
        callq   *ROOT_START_UP(%rbx)
        movq    ROOT_INIT_ARG(%rbx), %rdi
        callq   *ROOT_INITIAL(%rbx)
        callq   *ROOT_WHEN_DONE(%rbx)
        ud2                             // WhenDone never returns
        .cfi_endproc
        .size   ThreadRoot, .-ThreadRoot

        .section .note.GNU-stack,"",%progbits
