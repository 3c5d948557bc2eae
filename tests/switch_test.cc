// switch_test.cc -- the context switch that is built, whichever it is: the
// order threads resume in, what a thread keeps across a switch, and what a
// new thread's stack offers the code that runs on it.
#include <gtest/gtest.h>

#include <cfenv>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "tests/harness.h"
#include "threads/system.h"
#include "threads/thread.h"

namespace {

using bobbin::currentThread;

// RunThreads() runs a fresh kernel in a child process: start() runs on the
// "main" thread and forks what it likes, then "main" finishes and the forked
// threads run until the machine halts. It returns what they printed before
// the machine's closing lines, and fails the test if the run ended otherwise.
std::string RunThreads(const std::function<void()> &start) {
    harness::Outcome run = harness::RunScenario([&] {
        harness::Argv argv({"bobbin"});
        bobbin::Initialize(argv.argc(), argv.argv());
        start();
        currentThread->Finish();
    });
    EXPECT_TRUE(run.exitedWith(0)) << run.describe();
    EXPECT_EQ(run.err, "");
    harness::RunEnding ending = harness::FindEnding(run.out);
    EXPECT_TRUE(ending.found) << run.out;
    return ending.found ? run.out.substr(0, ending.start) : run.out;
}

void Fork(const char *name, bobbin::VoidFunctionPtr func, intptr_t arg) {
    (new bobbin::Thread(name))->Fork(func, arg);
}

// Opaque() and OpaqueReal() hide a value from the optimiser, so that what a
// thread holds across a Yield is really held, not worked out again.
long Opaque(long value) {
    volatile long kept = value;
    return kept;
}
double OpaqueReal(double value) {
    volatile double kept = value;
    return kept;
}

// Turns prints its letter and round, and yields, three times.
void Turns(intptr_t letter) {
    for (int round = 0; round < 3; round++) {
        std::printf("%c%d ", static_cast<char>(letter), round);
        currentThread->Yield();
    }
}

// Every switch goes to a third thread, so a switch that saved into or
// loaded from the wrong thread would show.
TEST(Switch, ThreeThreadsResumeInTurnEachAfterItsOwnYield) {
    std::string out = RunThreads([] {
        Fork("a", Turns, 'a');
        Fork("b", Turns, 'b');
        Fork("c", Turns, 'c');
    });
    EXPECT_EQ(out, "a0 b0 c0 a1 b1 c1 a2 b2 c2 ");
}

// Hold keeps ten integers and eight doubles live across each of its Yields,
// more than either processor's callee-saved registers hold, so they sit in
// those registers (x19-x28 and d8-d15 on AArch64) and in the thread's frame.
// Each round changes them all, so a value from another thread or another
// round would show in what it prints at the end.
void Hold(intptr_t seed) {
    long i0 = Opaque(seed * 100 + 0), i1 = Opaque(seed * 100 + 1), i2 = Opaque(seed * 100 + 2),
         i3 = Opaque(seed * 100 + 3), i4 = Opaque(seed * 100 + 4), i5 = Opaque(seed * 100 + 5),
         i6 = Opaque(seed * 100 + 6), i7 = Opaque(seed * 100 + 7), i8 = Opaque(seed * 100 + 8),
         i9 = Opaque(seed * 100 + 9);
    double f0 = OpaqueReal(seed + 0.5), f1 = OpaqueReal(seed + 1.5), f2 = OpaqueReal(seed + 2.5),
           f3 = OpaqueReal(seed + 3.5), f4 = OpaqueReal(seed + 4.5), f5 = OpaqueReal(seed + 5.5),
           f6 = OpaqueReal(seed + 6.5), f7 = OpaqueReal(seed + 7.5);
    for (int round = 0; round < 3; round++) {
        currentThread->Yield();
        i0 += 1, i1 += 2, i2 += 3, i3 += 4, i4 += 5, i5 += 6, i6 += 7, i7 += 8, i8 += 9, i9 += 10;
        f0 *= 2, f1 *= 2, f2 *= 2, f3 *= 2, f4 *= 2, f5 *= 2, f6 *= 2, f7 *= 2;
    }
    std::printf("%ld %ld %ld %ld %ld %ld %ld %ld %ld %ld | %g %g %g %g %g %g %g %g\n", i0, i1, i2,
                i3, i4, i5, i6, i7, i8, i9, f0, f1, f2, f3, f4, f5, f6, f7);
}

TEST(Switch, LocalsInCalleeSavedRegistersSurviveYields) {
    std::string out = RunThreads([] {
        for (intptr_t seed : {1, 2, 3})
            Fork("holder", Hold, seed);
    });
    std::string expected;
    for (long seed : {1, 2, 3}) {
        char line[256];
        std::snprintf(line, sizeof line,
                      "%ld %ld %ld %ld %ld %ld %ld %ld %ld %ld | %g %g %g %g %g %g %g %g\n",
                      seed * 100 + 3, seed * 100 + 7, seed * 100 + 11, seed * 100 + 15,
                      seed * 100 + 19, seed * 100 + 23, seed * 100 + 27, seed * 100 + 31,
                      seed * 100 + 35, seed * 100 + 39, (seed + 0.5) * 8, (seed + 1.5) * 8,
                      (seed + 2.5) * 8, (seed + 3.5) * 8, (seed + 4.5) * 8, (seed + 5.5) * 8,
                      (seed + 6.5) * 8, (seed + 7.5) * 8);
        expected += line;
    }
    EXPECT_EQ(out, expected);
}

using Vector4 = float __attribute__((vector_size(16)));

// Misalignment() is where p lies modulo 16; taking the address keeps the
// object in memory, where the compiler placed it trusting the stack to be
// aligned as the ABI says.
__attribute__((noinline)) unsigned Misalignment(const void *p) {
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p) % 16);
}

// Aligned reports the alignment of a 16-byte local as it starts and after a
// Yield, and works with a vector (aligned loads and stores of the stack)
// and a long double.
void Aligned(intptr_t) {
    alignas(16) unsigned char block[16] = {};
    Vector4 vector = {1, 2, 3, 4};
    unsigned atStart = Misalignment(block) + Misalignment(&vector);
    currentThread->Yield();
    vector = vector * vector + static_cast<float>(OpaqueReal(0.5));
    long double third = static_cast<long double>(OpaqueReal(1.0)) / 3;
    std::printf("%u %u %u | %g %g %g %g | %.6Lf\n", atStart, Misalignment(block),
                Misalignment(&vector), static_cast<double>(vector[0]),
                static_cast<double>(vector[1]), static_cast<double>(vector[2]),
                static_cast<double>(vector[3]), third);
}

TEST(Switch, ANewStackIsAlignedForVectorsAndLongDoubles) {
    std::string out = RunThreads([] {
        Fork("aligned", Aligned, 0);
        Fork("second", Aligned, 0);
    });
    EXPECT_EQ(out, "0 0 0 | 1.5 4.5 9.5 16.5 | 0.333333\n"
                   "0 0 0 | 1.5 4.5 9.5 16.5 | 0.333333\n");
}

// Formats are the C library's floating-point conversions, among them one
// that writes 321 digits, on a thread's 16 KiB stack.
struct Formatted {
    const char *format;
    double value;
};
const Formatted Formats[] = {
    {"%f", 3.14159265358979}, {"%.3e", -6.02214076e23}, {"%g", 1e-300},
    {"%a", 0.1},              {"%.20f", 1e300},         {"%12.4f|", -0.0},
};

// FormatAll prints each format with printf and again through snprintf, and
// yields in between, so that its stack is checked at each switch away.
void FormatAll(intptr_t) {
    for (const Formatted &entry : Formats) {
        std::printf(entry.format, entry.value);
        std::printf("\n");
        char text[512];
        std::snprintf(text, sizeof text, entry.format, entry.value);
        std::printf("%s\n", text);
        currentThread->Yield();
    }
}

TEST(Switch, FormattedOutputWorksOnAThreadStack) {
    std::string out = RunThreads([] { Fork("formatter", FormatAll, 0); });
    std::string expected;
    for (const Formatted &entry : Formats) {
        char text[512];
        std::snprintf(text, sizeof text, entry.format, entry.value);
        expected += std::string(text) + "\n" + text + "\n";
    }
    EXPECT_EQ(out, expected);
}

// Control is the floating-point control state that belongs to a thread,
// read straight from the processor.
#if defined(__x86_64__)
struct Control {
    unsigned mxcsr, x87; // MXCSR's control bits, the x87 control word
};
Control ReadControl() {
    unsigned mxcsr;
    unsigned short x87;
    asm volatile("stmxcsr %0" : "=m"(mxcsr));
    asm volatile("fnstcw %0" : "=m"(x87));
    return {mxcsr & 0xffc0, x87};
}
std::string Show(Control control) {
    char text[64];
    std::snprintf(text, sizeof text, "mxcsr %04x x87 %04x", control.mxcsr, control.x87);
    return text;
}
void SetMxcsr(unsigned mxcsr) { asm volatile("ldmxcsr %0" : : "m"(mxcsr)); }
void SetX87(unsigned short x87) { asm volatile("fldcw %0" : : "m"(x87)); }
const Control DefaultControl = {0x1f80, 0x037f};
#elif defined(__aarch64__)
struct Control {
    uint64_t fpcr;
};
Control ReadControl() {
    uint64_t fpcr;
    asm volatile("mrs %0, fpcr" : "=r"(fpcr));
    return {fpcr};
}
std::string Show(Control control) {
    char text[64];
    std::snprintf(text, sizeof text, "fpcr %08llx", static_cast<unsigned long long>(control.fpcr));
    return text;
}
void SetFpcr(uint64_t fpcr) { asm volatile("msr fpcr, %0" : : "r"(fpcr)); }
const Control DefaultControl = {0};
#else
struct Control {
    int rounding;
};
Control ReadControl() { return {std::fegetround()}; }
std::string Show(Control control) { return "rounding " + std::to_string(control.rounding); }
const Control DefaultControl = {FE_TONEAREST};
#endif

// ControlCase is one change a thread makes to its control state, and the
// state it leads to.
struct ControlCase {
    const char *label;
    void (*change)();
    Control changed;
};
void PrintTo(const ControlCase &c, std::ostream *os) { *os << c.label; }

// Each change differs from the defaults in one register or in both, so the
// switch must load the one that differs, whichever it is.
const ControlCase ControlCases[] = {
#if defined(__x86_64__)
    {"rounding_upward", [] { std::fesetround(FE_UPWARD); }, {0x5f80, 0x0b7f}},
    {"mxcsr_flush_to_zero_only", [] { SetMxcsr(0x9f80); }, {0x9f80, 0x037f}},
    {"x87_double_precision_only", [] { SetX87(0x027f); }, {0x1f80, 0x027f}},
#elif defined(__aarch64__)
    {"rounding_upward", [] { std::fesetround(FE_UPWARD); }, {0x400000}},
    {"flush_to_zero", [] { SetFpcr(1 << 24); }, {0x1000000}},
    {"rounding_downward_flush_to_zero", [] { SetFpcr((2 << 22) | (1 << 24)); }, {0x1800000}},
#else
    {"rounding_toward_zero", [] { std::fesetround(FE_TOWARDZERO); }, {FE_TOWARDZERO}},
#endif
};

const ControlCase *theCase = nullptr; // the case the child process runs

// Changer shows what it starts with, makes the case's change, and shows what
// it finds after each of three Yields.
void Changer(intptr_t) {
    std::printf("changer starts with %s\n", Show(ReadControl()).c_str());
    theCase->change();
    for (int round = 0; round < 3; round++) {
        currentThread->Yield();
        std::printf("changer has %s\n", Show(ReadControl()).c_str());
    }
}

// Bystander changes nothing and shows what it has as it starts and after
// each of three Yields.
void Bystander(intptr_t) {
    std::printf("bystander starts with %s\n", Show(ReadControl()).c_str());
    for (int round = 0; round < 3; round++) {
        currentThread->Yield();
        std::printf("bystander has %s\n", Show(ReadControl()).c_str());
    }
}

class SwitchControl : public ::testing::TestWithParam<ControlCase> {};

// "main" makes the change before it forks, so both new threads must start
// from the defaults; then every switch crosses between the changed state and
// the defaults, in both directions.
TEST_P(SwitchControl, ThreadsKeepTheirOwnFloatingPointControl) {
    theCase = &GetParam();
    std::string out = RunThreads([] {
        theCase->change();
        Fork("changer", Changer, 0);
        Fork("bystander", Bystander, 0);
    });
    std::string standard = Show(DefaultControl), changed = Show(theCase->changed);
    ASSERT_NE(changed, standard);
    std::string expected =
        "changer starts with " + standard + "\nbystander starts with " + standard + "\n";
    for (int round = 0; round < 3; round++)
        expected += "changer has " + changed + "\nbystander has " + standard + "\n";
    EXPECT_EQ(out, expected);
}

INSTANTIATE_TEST_SUITE_P(Changes, SwitchControl, ::testing::ValuesIn(ControlCases),
                         [](const ::testing::TestParamInfo<ControlCase> &info) {
                             return std::string(info.param.label);
                         });

} // namespace
