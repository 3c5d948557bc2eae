// switch_probe_aarch64.S -- SWITCH called with known values in every
// register it must keep, for the tests.
//
//   void SwitchHolding(Thread *oldThread, Thread *newThread, uint64_t values[19]);
//
// Loads x19-x29 and d8-d15 from values, in that order, calls SWITCH, and
// once this thread runs again stores the same registers back into values.
// A switch that keeps them returns values unchanged, whatever the threads
// that ran in between held in those registers.

        .text
        .globl  SwitchHolding
        .type   SwitchHolding, %function
        .p2align 4
SwitchHolding:
        .cfi_startproc
        stp     x29, x30, [sp, #-176]!
        .cfi_adjust_cfa_offset 176
        stp     x19, x20, [sp, #16]
        stp     x21, x22, [sp, #32]
        stp     x23, x24, [sp, #48]
        stp     x25, x26, [sp, #64]
        stp     x27, x28, [sp, #80]
        stp     d8, d9, [sp, #96]
        stp     d10, d11, [sp, #112]
        stp     d12, d13, [sp, #128]
        stp     d14, d15, [sp, #144]
        str     x2, [sp, #160]          // values

        ldp     x19, x20, [x2, #0]
        ldp     x21, x22, [x2, #16]
        ldp     x23, x24, [x2, #32]
        ldp     x25, x26, [x2, #48]
        ldp     x27, x28, [x2, #64]
        ldr     x29, [x2, #80]
        ldp     d8, d9, [x2, #88]
        ldp     d10, d11, [x2, #104]
        ldp     d12, d13, [x2, #120]
        ldp     d14, d15, [x2, #136]
        bl      SWITCH

        ldr     x2, [sp, #160]
        stp     x19, x20, [x2, #0]
        stp     x21, x22, [x2, #16]
        stp     x23, x24, [x2, #32]
        stp     x25, x26, [x2, #48]
        stp     x27, x28, [x2, #64]
        str     x29, [x2, #80]
        stp     d8, d9, [x2, #88]
        stp     d10, d11, [x2, #104]
        stp     d12, d13, [x2, #120]
        stp     d14, d15, [x2, #136]

        ldp     x19, x20, [sp, #16]
        ldp     x21, x22, [sp, #32]
        ldp     x23, x24, [sp, #48]
        ldp     x25, x26, [sp, #64]
        ldp     x27, x28, [sp, #80]
        ldp     d8, d9, [sp, #96]
        ldp     d10, d11, [sp, #112]
        ldp     d12, d13, [sp, #128]
        ldp     d14, d15, [sp, #144]
        ldp     x29, x30, [sp], #176
        .cfi_adjust_cfa_offset -176
        ret
        .cfi_endproc
        .size   SwitchHolding, .-SwitchHolding

        .section .note.GNU-stack,"",%progbits
