// switch_aarch64_aapcs.S -- SWITCH and ThreadRoot for AArch64, AAPCS64.
//
//   void SWITCH(Thread *oldThread /* x0 */, Thread *newThread /* x1 */);
//
// Saved on the outgoing stack: x19-x28, the frame pointer x29, the link
// register x30 (the return address) and the low halves d8-d15 of v8-v15,
// everything AAPCS64 obliges a callee to preserve. The frame of a suspended
// thread, from stackTop upward (switch.h has the offsets):
//
//   +-------------+-------------+ <- stackTop (the Thread's first word)
//   |     x19     |     x20     |  +0
//   |     x21     |     x22     |  +16
//   |     x23     |     x24     |  +32
//   |     x25     |     x26     |  +48
//   |     x27     |     x28     |  +64
//   |  x29 (fp)   |  x30 (lr)   |  +80   lr: into Run, or ThreadRoot
//   |     d8      |     d9      |  +96
//   |     d10     |     d11     |  +112
//   |     d12     |     d13     |  +128
//   |     d14     |     d15     |  +144
//   +-------------+-------------+  +160
//
// Not saved: x0-x18, the upper halves of v8-v15 and all of the other vector
// registers, NZCV, FPSR (its flags are not preserved across calls) and FPCR,
// whose modes the threads of this kernel never change.
//
// Alignment: sp stays 16-byte aligned throughout, as AArch64 demands of
// every memory access through sp. ThreadRoot is entered with sp at the
// RootStack record, which the first frame places 16-byte aligned.

#include "threads/switch.h"

        .text

        .globl  SWITCH
        .type   SWITCH, %function
        .p2align 4
SWITCH:
        .cfi_startproc
        sub     sp, sp, #FRAME_SIZE
        stp     x19, x20, [sp, #0]
        stp     x21, x22, [sp, #16]
        stp     x23, x24, [sp, #32]
        stp     x25, x26, [sp, #48]
        stp     x27, x28, [sp, #64]
        stp     x29, x30, [sp, #FRAME_X29]
        stp     d8, d9, [sp, #FRAME_D8]
        stp     d10, d11, [sp, #FRAME_D8+16]
        stp     d12, d13, [sp, #FRAME_D8+32]
        stp     d14, d15, [sp, #FRAME_D8+48]

        // Nothing runs between the store of one stack pointer and the load
        // of the other.
        mov     x9, sp
        str     x9, [x0]
        ldr     x9, [x1]
        mov     sp, x9

        ldp     d14, d15, [sp, #FRAME_D8+48]
        ldp     d12, d13, [sp, #FRAME_D8+32]
        ldp     d10, d11, [sp, #FRAME_D8+16]
        ldp     d8, d9, [sp, #FRAME_D8]
        ldp     x29, x30, [sp, #FRAME_X29]
        ldp     x27, x28, [sp, #64]
        ldp     x25, x26, [sp, #48]
        ldp     x23, x24, [sp, #32]
        ldp     x21, x22, [sp, #16]
        ldp     x19, x20, [sp, #0]
        add     sp, sp, #FRAME_SIZE
        ret
        .cfi_endproc
        .size   SWITCH, .-SWITCH

// ThreadRoot: entered by SWITCH's return with sp at the RootStack record and
// x29 zero. The record's base is kept in x19, which the callees preserve.
// The return address is marked undefined, so that a debugger's backtrace of
// every thread ends here.
        .globl  ThreadRoot
        .type   ThreadRoot, %function
        .p2align 4
ThreadRoot:
        .cfi_startproc
        .cfi_undefined x30
        mov     x19, sp
        ldr     x9, [x19, #ROOT_START_UP]
        blr     x9
        ldr     x0, [x19, #ROOT_INIT_ARG]
        ldr     x9, [x19, #ROOT_INITIAL]
        blr     x9
        ldr     x9, [x19, #ROOT_WHEN_DONE]
        blr     x9
        brk     #0                      // WhenDone never returns
        .cfi_endproc
        .size   ThreadRoot, .-ThreadRoot

        .section .note.GNU-stack,"",%progbits
