// race_entry.cc -- the calls that the compiler's thread-sanitizer
// instrumentation puts in a program's code, answered by this kernel's
// checker (threads/race.h) rather than by the compiler's own runtime.
//
// Loads and stores, plain, unaligned, volatile and of a whole range, are
// checked; a virtual table pointer's update is a store when it changes the
// pointer. The program's atomic operations are done, with sequential
// consistency, and order nothing: on this kernel only its synchronization
// does. Function entries and exits are kept by nobody.
#include <cstddef>
#include <cstdint>

#include "machine/run_context.h"
#include "threads/race_check.h"

using bobbin::race::AccessPointAt;
using bobbin::race::CheckAccess;

// A macro rather than a function, because __builtin_return_address(0) must be evaluated in the
// entry point itself. There it is the address in the program's code just after the instrumented
// call, which SourceLine() steps back one byte from to find the line. Taken inside a helper such
// as Checked(), it could name this file instead, so the helper is handed pc.
#define BOBBIN_RACE_PC __builtin_return_address(0)

namespace {

// Checked() is one access checked, after the any-order model's preemption
// point before it, when that model is on.
inline void Checked(const volatile void *at, size_t bytes, bool write, const void *pc) {
    // The null test is made here, and hinted unlikely, so that an access costs just a load and a
    // branch when no access point is set. AccessPointAt() decides whether this address may be a
    // preemption point. It runs before CheckAccess(), so whatever another thread does during a
    // switch here is checked ahead of this access.
    if (__builtin_expect(bobbin::runContext.accessPoint != nullptr, 0))
        AccessPointAt(at);
    // The cast drops volatile alone, which CheckAccess() does not take; the bytes are not touched
    // here.
    CheckAccess(const_cast<const void *>(at), bytes, write, pc);
}

// Atomic() is the preemption point before an atomic operation.
inline void Atomic(const volatile void *at) {
    // The same test as in Checked(), but with no CheckAccess() after it, so an atomic operation is
    // neither reported nor set against plain accesses to the same bytes. If one thread writes data
    // and sets an atomic flag, and another sees the flag and reads the data, the two data accesses
    // still count as unordered.
    if (__builtin_expect(bobbin::runContext.accessPoint != nullptr, 0))
        AccessPointAt(at);
}

} // namespace

extern "C" {

// Instrumented code calls this at start-up, so the symbol must exist for the program to link.
// There is nothing to set up here: a run begins with RaceRunStarts().
void __tsan_init() {}
// Entry and exit must be defined too, since instrumented functions call both. As no call stack is
// built from them, an access is known by its pc alone.
void __tsan_func_entry(void *) {}
void __tsan_func_exit() {}

// One use defines six entry points for one size. The argument is both pasted into the names and
// passed as the byte count: 4 gives __tsan_read4 through __tsan_volatile_write4, each checking 4
// bytes. Unaligned and volatile accesses are treated just as plain ones, so volatile excuses no
// race.
#define BOBBIN_RACE_ACCESSES(bytes)                                                                \
    void __tsan_read##bytes(void *at) { Checked(at, bytes, false, BOBBIN_RACE_PC); }               \
    void __tsan_write##bytes(void *at) { Checked(at, bytes, true, BOBBIN_RACE_PC); }               \
    void __tsan_unaligned_read##bytes(void *at) { Checked(at, bytes, false, BOBBIN_RACE_PC); }     \
    void __tsan_unaligned_write##bytes(void *at) { Checked(at, bytes, true, BOBBIN_RACE_PC); }     \
    void __tsan_volatile_read##bytes(void *at) { Checked(at, bytes, false, BOBBIN_RACE_PC); }      \
    void __tsan_volatile_write##bytes(void *at) { Checked(at, bytes, true, BOBBIN_RACE_PC); }

// These sizes are in bytes, and the names must match what the compiler emits, hence the C linkage
// around them.
BOBBIN_RACE_ACCESSES(1)
BOBBIN_RACE_ACCESSES(2)
BOBBIN_RACE_ACCESSES(4)
BOBBIN_RACE_ACCESSES(8)
BOBBIN_RACE_ACCESSES(16)

void __tsan_read_range(void *at, size_t bytes) { Checked(at, bytes, false, BOBBIN_RACE_PC); }
// A range is one access with one pc, and so one possible preemption point, however long it is.
void __tsan_write_range(void *at, size_t bytes) { Checked(at, bytes, true, BOBBIN_RACE_PC); }

void __tsan_vptr_read(void **at) { Checked(at, sizeof(void *), false, BOBBIN_RACE_PC); }
void __tsan_vptr_update(void **at, void *value) {
    // The call comes before the store, so *at still holds the old pointer. Constructors and
    // destructors often write back the same table pointer; that changes nothing for a concurrent
    // virtual call, and skips both the check and the preemption point.
    if (*at != value)
        Checked(at, sizeof(void *), true, BOBBIN_RACE_PC);
}

// The unnamed int parameters are the memory orders the program asked for, which are ignored. A
// switch can come before the operation but not split it. The strong and weak exchanges return
// whether they stored, and on failure put the value found in *expected. The val form returns the
// old value either way: with 5 at the address and 5 expected, storing 7 returns 5; with 6 there,
// expected is overwritten and 6 is returned.
#define BOBBIN_RACE_ATOMICS(bits, type)                                                            \
    type __tsan_atomic##bits##_load(const volatile type *at, int) {                                \
        Atomic(at);                                                                                \
        return __atomic_load_n(at, __ATOMIC_SEQ_CST);                                              \
    }                                                                                              \
    void __tsan_atomic##bits##_store(volatile type *at, type value, int) {                         \
        Atomic(at);                                                                                \
        __atomic_store_n(at, value, __ATOMIC_SEQ_CST);                                             \
    }                                                                                              \
    type __tsan_atomic##bits##_exchange(volatile type *at, type value, int) {                      \
        Atomic(at);                                                                                \
        return __atomic_exchange_n(at, value, __ATOMIC_SEQ_CST);                                   \
    }                                                                                              \
    type __tsan_atomic##bits##_fetch_add(volatile type *at, type value, int) {                     \
        Atomic(at);                                                                                \
        return __atomic_fetch_add(at, value, __ATOMIC_SEQ_CST);                                    \
    }                                                                                              \
    type __tsan_atomic##bits##_fetch_sub(volatile type *at, type value, int) {                     \
        Atomic(at);                                                                                \
        return __atomic_fetch_sub(at, value, __ATOMIC_SEQ_CST);                                    \
    }                                                                                              \
    type __tsan_atomic##bits##_fetch_and(volatile type *at, type value, int) {                     \
        Atomic(at);                                                                                \
        return __atomic_fetch_and(at, value, __ATOMIC_SEQ_CST);                                    \
    }                                                                                              \
    type __tsan_atomic##bits##_fetch_or(volatile type *at, type value, int) {                      \
        Atomic(at);                                                                                \
        return __atomic_fetch_or(at, value, __ATOMIC_SEQ_CST);                                     \
    }                                                                                              \
    type __tsan_atomic##bits##_fetch_xor(volatile type *at, type value, int) {                     \
        Atomic(at);                                                                                \
        return __atomic_fetch_xor(at, value, __ATOMIC_SEQ_CST);                                    \
    }                                                                                              \
    type __tsan_atomic##bits##_fetch_nand(volatile type *at, type value, int) {                    \
        Atomic(at);                                                                                \
        return __atomic_fetch_nand(at, value, __ATOMIC_SEQ_CST);                                   \
    }                                                                                              \
    int __tsan_atomic##bits##_compare_exchange_strong(volatile type *at, type *expected,           \
                                                      type value, int, int) {                      \
        Atomic(at);                                                                                \
        return __atomic_compare_exchange_n(at, expected, value, false, __ATOMIC_SEQ_CST,           \
                                           __ATOMIC_SEQ_CST);                                      \
    }                                                                                              \
    int __tsan_atomic##bits##_compare_exchange_weak(volatile type *at, type *expected, type value, \
                                                    int, int) {                                    \
        Atomic(at);                                                                                \
        return __atomic_compare_exchange_n(at, expected, value, true, __ATOMIC_SEQ_CST,            \
                                           __ATOMIC_SEQ_CST);                                      \
    }                                                                                              \
    type __tsan_atomic##bits##_compare_exchange_val(volatile type *at, type expected, type value,  \
                                                    int, int) {                                    \
        Atomic(at);                                                                                \
        __atomic_compare_exchange_n(at, &expected, value, false, __ATOMIC_SEQ_CST,                 \
                                    __ATOMIC_SEQ_CST);                                             \
        return expected;                                                                           \
    }

// Widths here are in bits, unlike the byte sizes above. The unsigned types make arithmetic wrap:
// adding 1 to an 8-bit 255 stores 0 and returns 255.
BOBBIN_RACE_ATOMICS(8, uint8_t)
BOBBIN_RACE_ATOMICS(16, uint16_t)
BOBBIN_RACE_ATOMICS(32, uint32_t)
BOBBIN_RACE_ATOMICS(64, uint64_t)

void __tsan_atomic_thread_fence(int) { __atomic_thread_fence(__ATOMIC_SEQ_CST); }
// A fence names no address, so neither kind has a preemption point. This one restrains just the
// compiler's reordering, while the thread fence also binds the processor.
void __tsan_atomic_signal_fence(int) { __atomic_signal_fence(__ATOMIC_SEQ_CST); }

} // extern "C"
