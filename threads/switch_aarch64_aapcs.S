// switch_aarch64_aapcs.S -- SWITCH and ThreadRoot for AArch64, AAPCS64.
//
//   void SWITCH(Thread *oldThread /* x0 */, Thread *newThread /* x1 */);
//
// Saved on the outgoing stack: x19-x28, the frame pointer x29, the link
// register x30 (the return address), the low halves d8-d15 of v8-v15 and
// FPCR, everything AAPCS64 obliges a callee to preserve: FPCR's rounding
// and flush-to-zero modes belong to the thread that set them. The frame of
// a suspended thread, from stackTop upward (switch_aarch64.h names its
// slots):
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

// SAVE A, SLOT_A, B, SLOT_B stores the pair A, B at SLOT_A and notes both for
// the debugger; RESTORE A, SLOT_A, B, SLOT_B loads them back. The assembler
// checks that B's slot is the one just after A's.
.macro SAVE a, slot_a, b, slot_b
        .if     (\slot_b) - (\slot_a) - 8
        .error  "SAVE \a, \b: the slots are not side by side"
        .endif
        stp     \a, \b, [sp, #\slot_a]
        .cfi_rel_offset \a, \slot_a
        .cfi_rel_offset \b, \slot_b
.endm

.macro RESTORE a, slot_a, b, slot_b
        .if     (\slot_b) - (\slot_a) - 8
        .error  "RESTORE \a, \b: the slots are not side by side"
        .endif
        ldp     \a, \b, [sp, #\slot_a]
        .cfi_restore \a
        .cfi_restore \b
.endm

        .text

        .globl  SWITCH
        .type   SWITCH, %function
        .p2align 4
SWITCH:
        .cfi_startproc
        sub     sp, sp, #FRAME_SIZE
        .cfi_adjust_cfa_offset FRAME_SIZE
        SAVE    x19, FRAME_X19, x20, FRAME_X20
        SAVE    x21, FRAME_X21, x22, FRAME_X22
        SAVE    x23, FRAME_X23, x24, FRAME_X24
        SAVE    x25, FRAME_X25, x26, FRAME_X26
        SAVE    x27, FRAME_X27, x28, FRAME_X28
        SAVE    x29, FRAME_X29, x30, FRAME_RETURN
        SAVE    d8, FRAME_D8, d9, FRAME_D9
        SAVE    d10, FRAME_D10, d11, FRAME_D11
        SAVE    d12, FRAME_D12, d13, FRAME_D13
        SAVE    d14, FRAME_D14, d15, FRAME_D15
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
        RESTORE d14, FRAME_D14, d15, FRAME_D15
        RESTORE d12, FRAME_D12, d13, FRAME_D13
        RESTORE d10, FRAME_D10, d11, FRAME_D11
        RESTORE d8, FRAME_D8, d9, FRAME_D9
        RESTORE x29, FRAME_X29, x30, FRAME_RETURN
        RESTORE x27, FRAME_X27, x28, FRAME_X28
        RESTORE x25, FRAME_X25, x26, FRAME_X26
        RESTORE x23, FRAME_X23, x24, FRAME_X24
        RESTORE x21, FRAME_X21, x22, FRAME_X22
        RESTORE x19, FRAME_X19, x20, FRAME_X20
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
