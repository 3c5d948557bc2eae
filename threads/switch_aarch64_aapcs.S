// switch_aarch64_aapcs.S -- SWITCH and ThreadRoot for AArch64, AAPCS64.
//
//   void SWITCH(Thread *oldThread /* x0 */, Thread *newThread /* x1 */);
//
// Saved on the outgoing stack: x19-x28, the frame pointer x29, the link
// register x30 (the return address), the low halves d8-d15 of v8-v15 and
// FPCR, everything AAPCS64 obliges a callee to preserve: FPCR's rounding
// and flush-to-zero modes belong to the thread that set them. The frame of
// a suspended thread, from stackTop upward (switch.h has the offsets):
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
//   |    FPCR     |   unused    |  +160
//   +-------------+-------------+  +176
//
// Reading FPCR is cheap and writing it may stall the pipeline, and threads
// almost never differ in it: the incoming value is written only when it
// differs from the outgoing one. Not saved: x0-x18, the upper halves of
// v8-v15 and all of the other vector registers, NZCV and FPSR (its flags are
// not preserved across calls).
//
// Alignment: sp stays 16-byte aligned throughout, as AArch64 demands of
// every memory access through sp. ThreadRoot is entered with sp at the
// RootStack record, which the first frame places 16-byte aligned.
//
// The call-frame notes describe the frame as it is built and taken down, so
// a debugger unwinds out of SWITCH at every instruction. They stay true
// across the change of sp: the incoming stack holds a frame of the same
// shape, and from there the unwinding goes on into the incoming thread.

#include "threads/switch.h"

        .text

        .globl  SWITCH
        .type   SWITCH, %function
        .p2align 4
SWITCH:
        .cfi_startproc
        sub     sp, sp, #FRAME_SIZE
        .cfi_adjust_cfa_offset FRAME_SIZE
        stp     x19, x20, [sp, #0]
        .cfi_rel_offset x19, 0
        .cfi_rel_offset x20, 8
        stp     x21, x22, [sp, #16]
        .cfi_rel_offset x21, 16
        .cfi_rel_offset x22, 24
        stp     x23, x24, [sp, #32]
        .cfi_rel_offset x23, 32
        .cfi_rel_offset x24, 40
        stp     x25, x26, [sp, #48]
        .cfi_rel_offset x25, 48
        .cfi_rel_offset x26, 56
        stp     x27, x28, [sp, #64]
        .cfi_rel_offset x27, 64
        .cfi_rel_offset x28, 72
        stp     x29, x30, [sp, #FRAME_X29]
        .cfi_rel_offset x29, FRAME_X29
        .cfi_rel_offset x30, FRAME_X30
        stp     d8, d9, [sp, #FRAME_D8]
        .cfi_rel_offset d8, FRAME_D8
        .cfi_rel_offset d9, FRAME_D8+8
        stp     d10, d11, [sp, #FRAME_D8+16]
        .cfi_rel_offset d10, FRAME_D8+16
        .cfi_rel_offset d11, FRAME_D8+24
        stp     d12, d13, [sp, #FRAME_D8+32]
        .cfi_rel_offset d12, FRAME_D8+32
        .cfi_rel_offset d13, FRAME_D8+40
        stp     d14, d15, [sp, #FRAME_D8+48]
        .cfi_rel_offset d14, FRAME_D8+48
        .cfi_rel_offset d15, FRAME_D8+56
        mrs     x10, fpcr
        str     x10, [sp, #FRAME_FPCR]

        // Nothing runs between the store of one stack pointer and the load
        // of the other.
        mov     x9, sp
        str     x9, [x0]
        ldr     x9, [x1]
        mov     sp, x9

        ldr     x11, [sp, #FRAME_FPCR]
        cmp     x10, x11
        b.ne    .Lload_fpcr
.Lrestore:
        .cfi_remember_state
        ldp     d14, d15, [sp, #FRAME_D8+48]
        .cfi_restore d14
        .cfi_restore d15
        ldp     d12, d13, [sp, #FRAME_D8+32]
        .cfi_restore d12
        .cfi_restore d13
        ldp     d10, d11, [sp, #FRAME_D8+16]
        .cfi_restore d10
        .cfi_restore d11
        ldp     d8, d9, [sp, #FRAME_D8]
        .cfi_restore d8
        .cfi_restore d9
        ldp     x29, x30, [sp, #FRAME_X29]
        .cfi_restore x29
        .cfi_restore x30
        ldp     x27, x28, [sp, #64]
        .cfi_restore x27
        .cfi_restore x28
        ldp     x25, x26, [sp, #48]
        .cfi_restore x25
        .cfi_restore x26
        ldp     x23, x24, [sp, #32]
        .cfi_restore x23
        .cfi_restore x24
        ldp     x21, x22, [sp, #16]
        .cfi_restore x21
        .cfi_restore x22
        ldp     x19, x20, [sp, #0]
        .cfi_restore x19
        .cfi_restore x20
        add     sp, sp, #FRAME_SIZE
        .cfi_adjust_cfa_offset -FRAME_SIZE
        ret
        .cfi_restore_state

.Lload_fpcr:
        msr     fpcr, x11
        b       .Lrestore
        .cfi_endproc
        .size   SWITCH, .-SWITCH

// ThreadRoot: entered by SWITCH's return with sp at the RootStack record and
// x29 zero. The record's base is kept in x19, which the callees preserve.
// The return address is marked undefined, so that a debugger's backtrace of
// every thread ends here.
//
// A debugger looks up a return address less one. The first frame's return
// address is ThreadRoot itself, so the instruction before it, a no-op that
// never runs, is given to the same notes and a name of its own: stopped
// inside SWITCH on the way into a new thread, the backtrace ends at
// ThreadRoot.unstarted.
        .globl  ThreadRoot
        .type   ThreadRoot, %function
        .type   ThreadRoot.unstarted, %function
        .p2align 4
        .cfi_startproc
        .cfi_undefined x30
ThreadRoot.unstarted:
        nop
        .size   ThreadRoot.unstarted, .-ThreadRoot.unstarted
ThreadRoot:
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
