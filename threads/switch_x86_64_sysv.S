// switch_x86_64_sysv.S -- SWITCH and ThreadRoot for x86-64, System V ABI.
//
//   void SWITCH(Thread *oldThread /* %rdi */, Thread *newThread /* %rsi */);
//
// Saved on the outgoing stack: the six callee-saved general registers and
// the floating-point control state the ABI obliges a callee to preserve.
// The frame of a suspended thread, from stackTop upward (switch_x86_64.h
// names its slots):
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
//   written on the outgoing side), so the common case is one branch. The
//   64-bit load cannot take its data from the two smaller stores just made
//   and waits for them to reach the cache, but in the kernel that wait is
//   hidden: loads at the words' own widths, two instructions more, gained
//   nothing there (docs/performance.md).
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

// The bits of the frame's two control words, read as one 64-bit word from
// FRAME_MXCSR, that belong to a thread.
#define FP_CONTROL_BITS 0x0000ffff0000ffc0

// SAVE REG, SLOT pushes REG, which lands in SLOT of the finished frame, and
// notes it for the debugger. The frame is pushed from its top down, so the
// assembler checks that SLOT is the next one down; RESTORE REG, SLOT pops
// them back in the reverse order, with the same check.
        .set    pushed, 0               // bytes pushed below the return address

.macro SAVE reg, slot
        pushq   %\reg
        .cfi_adjust_cfa_offset 8
        .cfi_rel_offset \reg, 0
        .set    pushed, pushed + 8
        .if     FRAME_RETURN - pushed - (\slot)
        .error  "SAVE \reg: \slot is not the next slot down"
        .endif
.endm

.macro RESTORE reg, slot
        .if     FRAME_RETURN - pushed - (\slot)
        .error  "RESTORE \reg: \slot is not the lowest slot left"
        .endif
        popq    %\reg
        .cfi_adjust_cfa_offset -8
        .cfi_restore \reg
        .set    pushed, pushed - 8
.endm

        .text

        .globl  SWITCH
        .type   SWITCH, @function
        .p2align 6
SWITCH:
        .cfi_startproc
        SAVE    rbp, FRAME_RBP
        SAVE    rbx, FRAME_RBX
        SAVE    r12, FRAME_R12
        SAVE    r13, FRAME_R13
        SAVE    r14, FRAME_R14
        SAVE    r15, FRAME_R15
        subq    $FRAME_R15, %rsp        // the control words, below r15
        .cfi_adjust_cfa_offset FRAME_R15
        movq    %rsp, %rax

        // Nothing runs between the store of one stack pointer and the load
        // of the other.
        movq    %rsp, (%rdi)
        movq    (%rsi), %rsp

        stmxcsr FRAME_MXCSR(%rax)
        fnstcw  FRAME_X87_CW(%rax)
        movq    FRAME_MXCSR(%rsp), %rdx
        xorq    FRAME_MXCSR(%rax), %rdx
        movabsq $FP_CONTROL_BITS, %rcx
        testq   %rcx, %rdx
        jnz     .Lload_fp_control
.Lrestore:
        .cfi_remember_state
        addq    $FRAME_R15, %rsp
        .cfi_adjust_cfa_offset -FRAME_R15
        RESTORE r15, FRAME_R15
        RESTORE r14, FRAME_R14
        RESTORE r13, FRAME_R13
        RESTORE r12, FRAME_R12
        RESTORE rbx, FRAME_RBX
        RESTORE rbp, FRAME_RBP
        ret
        .cfi_restore_state

.Lload_fp_control:
        ldmxcsr FRAME_MXCSR(%rsp)
        fldcw   FRAME_X87_CW(%rsp)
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
