// switch_test.cc -- the context switch that is built, whichever it is: the
// order threads resume in, what a thread keeps across a switch, and what a
// new thread's stack offers the code that runs on it.
#include <gtest/gtest.h>

#include <cfenv>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/kernel.h"
#include "threads/switch.h"
#include "threads/thread.h"

namespace {

using bobbin::currentThread;

// RunThreads() runs a fresh kernel in a child process: start() runs on the
// "main" thread and forks what it likes, then "main" finishes and the forked
// threads run until the machine halts. It returns what they printed before
// the machine's closing lines, and fails the test if the run ended otherwise.
std::string RunThreads(const std::function<void()> &start) {
    harness::Outcome run = harness::RunKernel({}, start);
    EXPECT_EQ(run.err, "");
    return harness::PrintedBeforeEnding(run);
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

// With three threads no switch goes straight back to the thread it came
// from, so a switch that stored into or loaded from the wrong thread shows.
TEST(Switch, ThreeThreadsResumeInTurnEachAfterItsOwnYield) {
    std::string out = RunThreads([] {
        harness::Spawn("a", Turns, 'a');
        harness::Spawn("b", Turns, 'b');
        harness::Spawn("c", Turns, 'c');
    });
    EXPECT_EQ(out, "a0 b0 c0 a1 b1 c1 a2 b2 c2 ");
}

// Hold keeps ten integers and eight doubles live across each of its Yields
// and changes them all each round by amounts it cannot foresee, so they sit
// where the compiler keeps values across calls: in callee-saved registers
// (x19-x28 and d8-d15 on AArch64) and in the thread's frame. A value from
// another thread or another round would show in what it prints at the end.
// (The integer registers are also saved by the frames of Yield and Run; the
// probe below tests the switch's own keeping of them.)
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
        i0 += Opaque(1), i1 += Opaque(2), i2 += Opaque(3), i3 += Opaque(4), i4 += Opaque(5);
        i5 += Opaque(6), i6 += Opaque(7), i7 += Opaque(8), i8 += Opaque(9), i9 += Opaque(10);
        double two = OpaqueReal(2);
        f0 *= two, f1 *= two, f2 *= two, f3 *= two, f4 *= two, f5 *= two, f6 *= two, f7 *= two;
    }
    std::printf("%ld %ld %ld %ld %ld %ld %ld %ld %ld %ld | %g %g %g %g %g %g %g %g\n", i0, i1, i2,
                i3, i4, i5, i6, i7, i8, i9, f0, f1, f2, f3, f4, f5, f6, f7);
}

TEST(Switch, LocalsInCalleeSavedRegistersSurviveYields) {
    std::string out = RunThreads([] {
        for (intptr_t seed : {1, 2, 3})
            harness::Spawn("holder", Hold, seed);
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

#if defined(__x86_64__) || defined(__aarch64__)
// SwitchHolding() (switch_probe_*.S) calls SWITCH with values in every
// register the switch must keep, and stores those registers back into values
// when its thread runs again.
extern "C" void SwitchHolding(bobbin::Thread *oldThread, bobbin::Thread *newThread,
                              uint64_t *values);
#if defined(__x86_64__)
const char *const HeldRegisters[] = {"rbx", "rbp", "r12", "r13", "r14", "r15"};
#else
const char *const HeldRegisters[] = {"x19", "x20", "x21", "x22", "x23", "x24", "x25",
                                     "x26", "x27", "x28", "x29", "d8",  "d9",  "d10",
                                     "d11", "d12", "d13", "d14", "d15"};
#endif
constexpr size_t Held = sizeof HeldRegisters / sizeof *HeldRegisters;

// Context is all that SWITCH knows of a Thread: its first word.
struct Context {
    uint32_t *stackTop;
};
Context mainContext, otherContext;
bobbin::Thread *AsThread(Context &context) { return reinterpret_cast<bobbin::Thread *>(&context); }

void Fill(uint64_t *values, uint64_t pattern) {
    for (size_t k = 0; k < Held; k++)
        values[k] = pattern + k;
}

// Report() prints who, then the registers that came back changed.
void Report(const char *who, const uint64_t *values, uint64_t pattern) {
    std::printf("%s:", who);
    for (size_t k = 0; k < Held; k++)
        if (values[k] != pattern + k)
            std::printf(" %s", HeldRegisters[k]);
    std::printf("\n");
}

// Other runs on a stack of its own, entered through ThreadRoot: it switches
// back holding its own values, and reports on them when it runs again.
void Other(intptr_t) {
    uint64_t values[Held];
    Fill(values, 0x2222000000000000);
    SwitchHolding(AsThread(otherContext), AsThread(mainContext), values);
    Report("other", values, 0x2222000000000000);
}
void NoStartUp() {}
void BackToMain() {
    for (;;)
        bobbin::SWITCH(AsThread(otherContext), AsThread(mainContext));
}

// Without the kernel around it: nothing but SWITCH stands between the two
// sides' registers.
TEST(SwitchProbe, KeepsEveryCalleeSavedRegisterBothWays) {
    harness::Outcome run = harness::RunScenario([] {
        std::vector<uint32_t> stack(bobbin::ThreadStackWords);
        bobbin::RootStack root{0, Other, BackToMain, NoStartUp};
        otherContext.stackTop = bobbin::BuildFirstFrame(stack.data(), stack.size(), root);
        uint64_t values[Held];
        Fill(values, 0x1111000000000000);
        SwitchHolding(AsThread(mainContext), AsThread(otherContext), values);
        Report("main", values, 0x1111000000000000);
        Fill(values, 0x3333000000000000);
        SwitchHolding(AsThread(mainContext), AsThread(otherContext), values);
        Report("main", values, 0x3333000000000000);
    });
    EXPECT_TRUE(run.exitedWith(0)) << run.describe();
    EXPECT_EQ(run.out, "main:\nother:\nmain:\n");
}
#endif

using Vector4 = float __attribute__((vector_size(16)));

// Misalignment() is where p lies modulo 16; taking the address keeps the
// object in memory, where the compiler placed it trusting the stack to be
// aligned as the ABI says. The compiler also knows the alignment it asked
// for, and would fold the answer to 0: the empty asm hides the address.
__attribute__((noinline)) unsigned Misalignment(const void *p) {
    uintptr_t address = reinterpret_cast<uintptr_t>(p);
    asm("" : "+r"(address));
    return static_cast<unsigned>(address % 16);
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
        harness::Spawn("aligned", Aligned, 0);
        harness::Spawn("second", Aligned, 0);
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
    {"%f", 3.14159265358979}, {"%.3e", -6.02214076e23}, {"%g", 1e-300}, {"%a", 0.1},
    {"%.20f", 1e300},         {"%12.4f|", -0.0},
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
    std::string out = RunThreads([] { harness::Spawn("formatter", FormatAll, 0); });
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
        harness::Spawn("changer", Changer, 0);
        harness::Spawn("bystander", Bystander, 0);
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
