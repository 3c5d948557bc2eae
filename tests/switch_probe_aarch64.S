// switch_probe_aarch64.S -- SWITCH called with known values in every
// register it must keep, for the tests.
//
//   void SwitchHolding(Thread *oldThread, Thread *newThread, uint64_t values[19]);
//
// Loads x19-x29 and d8-d15 from values, in that order, calls SWITCH, and
// once this thread runs again stores the same registers back into values.
// A switch that keeps them returns values unchanged, whatever the threads
// that ran in between held in those registers.

// held PAIR, SINGLE: moves the held registers between themselves and values
// (x2), with the instructions for two registers and for one.
.macro held pair, single
        \pair   x19, x20, [x2, #0]
        \pair   x21, x22, [x2, #16]
        \pair   x23, x24, [x2, #32]
        \pair   x25, x26, [x2, #48]
        \pair   x27, x28, [x2, #64]
        \single x29, [x2, #80]
        \pair   d8, d9, [x2, #88]
        \pair   d10, d11, [x2, #104]
        \pair   d12, d13, [x2, #120]
        \pair   d14, d15, [x2, #136]
.endm

// own PAIR: saves or restores the registers this routine itself must keep.
.macro own pair
        \pair   x19, x20, [sp, #16]
        \pair   x21, x22, [sp, #32]
        \pair   x23, x24, [sp, #48]
        \pair   x25, x26, [sp, #64]
        \pair   x27, x28, [sp, #80]
        \pair   d8, d9, [sp, #96]
        \pair   d10, d11, [sp, #112]
        \pair   d12, d13, [sp, #128]
        \pair   d14, d15, [sp, #144]
.endm

        .text
        .globl  SwitchHolding
        .type   SwitchHolding, %function
        .p2align 4
SwitchHolding:
        .cfi_startproc
        stp     x29, x30, [sp, #-176]!
        .cfi_adjust_cfa_offset 176
        own     stp
        str     x2, [sp, #160]          // values

        held    ldp, ldr
        bl      SWITCH
        ldr     x2, [sp, #160]
        held    stp, str

        own     ldp
        ldp     x29, x30, [sp], #176
        .cfi_adjust_cfa_offset -176
        ret
        .cfi_endproc
        .size   SwitchHolding, .-SwitchHolding

        .section .note.GNU-stack,"",%progbits
