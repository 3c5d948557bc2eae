// gdb_test.cc -- the debugger extension against a run that ends stuck: gdb
// in batch mode stops the "stuck" program three times and lists and
// backtraces every kernel thread; the test reads what it printed. And the
// frame the extension unwinds a suspended thread from is the one the
// switch's header describes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness.h"
#include "threads/switch.h"

namespace {

bool InPath(const std::string &program) {
    const char *path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
    return false;
}

// Session is gdb's output, cut at the markers the test echoes between stops.
struct Session {
    harness::Outcome run;
    std::vector<std::string> stops; // after each stop: kthreads, then kbt all
};

Session Debug() {
    // Paging on, as at a terminal: kbt turns it off for its own output
    // and back on after.
    std::vector<std::string> command{"gdb",
                                     "-batch",
                                     "-nx",
                                     "-x",
                                     BOBBIN_SOURCE_DIR "/tools/gdb/bobbin.py",
                                     "-ex",
                                     "set pagination on",
                                     "-ex",
                                     "set height 20",
                                     "-ex",
                                     "break StuckPause",
                                     "-ex",
                                     "run"};
    for (int stop = 0; stop < 3; stop++) {
        if (stop == 2)
            command.insert(command.end(), {"-ex", "break bobbin::Interrupt::Halt"});
        if (stop > 0)
            command.insert(command.end(), {"-ex", "continue"});
        command.insert(command.end(), {"-ex", "echo @@stop\\n", "-ex", "kthreads", "-ex", "kbt all",
                                       "-ex", "kbt bob", "-ex", "kbt nobody", "-ex",
                                       "kbt \"second twin\"", "-ex", "show pagination"});
    }
    command.insert(command.end(), {"-ex", "echo @@end\\n", "-ex", "continue", STUCK_EXE});
    Session session;
    session.run = harness::RunCommand(command);
    const std::string &out = session.run.out;
    std::vector<size_t> markers;
    for (size_t at = out.find("@@"); at != std::string::npos; at = out.find("@@", at + 2))
        markers.push_back(at);
    for (size_t i = 0; i < markers.size(); i++) {
        size_t end = i + 1 < markers.size() ? markers[i + 1] : out.size();
        if (out.compare(markers[i], 7, "@@stop\n") == 0)
            session.stops.push_back(out.substr(markers[i] + 7, end - markers[i] - 7));
    }
    return session;
}

// Table() is the kthreads table of a stop, one row a line, blanks squeezed.
std::vector<std::string> Table(const std::string &stop) {
    std::vector<std::string> rows;
    std::istringstream lines(stop);
    std::string line;
    std::getline(lines, line); // the heading
    while (std::getline(lines, line) && line.rfind("Kernel thread", 0) != 0)
        rows.push_back(std::regex_replace(line, std::regex(" +"), " "));
    return rows;
}

// Backtrace() is the part of a stop that kbt printed for one thread.
std::string Backtrace(const std::string &stop, const std::string &thread) {
    size_t at = stop.find("Kernel thread " + thread + " (");
    if (at == std::string::npos)
        return "";
    return stop.substr(at, stop.find("\n\n", at) - at);
}

// EndsAtThreadRoot() checks one thread's backtrace: it is complete, without
// unknown frames, and its outermost frame is the thread's first routine.
void EndsAtThreadRoot(const std::string &bt, const std::string &within) {
    EXPECT_NE(bt.find(within), std::string::npos) << bt;
    EXPECT_EQ(bt.find("??"), std::string::npos) << bt;
    EXPECT_EQ(bt.find("Backtrace stopped"), std::string::npos) << bt;
    std::string last = bt.substr(bt.rfind("\n#") + 1);
    EXPECT_TRUE(
        std::regex_search(last, std::regex("^#[0-9]+ +(0x[0-9a-f]+ in )?ThreadRoot \\(\\)")))
        << bt;
}

class GdbExtension : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (InPath("gdb"))
            session = new Session(Debug());
    }
    void SetUp() override {
        if (session == nullptr)
            GTEST_SKIP() << "no gdb in PATH (Debian: apt-get install gdb)";
        if (session->run.out.find("No symbol table") != std::string::npos)
            GTEST_SKIP() << "this build has no debug information";
        for (const char *denied : {"ptrace: Operation not permitted", "Couldn't get registers"})
            if (session->run.out.find(denied) != std::string::npos ||
                session->run.err.find(denied) != std::string::npos)
                GTEST_SKIP() << "this machine does not let gdb trace a process";
        ASSERT_EQ(session->stops.size(), 3u) << session->run.describe();
    }
    static Session *session;
};

Session *GdbExtension::session = nullptr;

TEST_F(GdbExtension, ListsEveryThreadAndWhatItWaitsOn) {
    // Nothing preempts, so the ticks are fixed: the sleeper starts its sleep
    // at 180 (one tick at start-up, eight forks, one tick for each of five
    // threads' first run and for the two Acquires), for 100000 ticks. The
    // twins share a name: the one without a label is told by what it runs;
    // their condition is shown by its label.
    std::vector<std::string> beforeAnyRan = {" 0 main BLOCKED the destroy slot (finished)",
                                             "* 1 last RUNNING on the processor",
                                             " 2 alice READY the ready list, 1 of 7",
                                             " 3 bob READY the ready list, 2 of 7",
                                             " 4 waiter READY the ready list, 3 of 7",
                                             " 5 counter READY the ready list, 4 of 7",
                                             " 6 sleeper READY the ready list, 5 of 7",
                                             " 7 twin: Twin(1) READY the ready list, 6 of 7",
                                             " 8 second twin READY the ready list, 7 of 7"};
    std::vector<std::string> midway = {"* 1 last RUNNING on the processor",
                                       " 2 alice READY the ready list, 1 of 2",
                                       " 3 bob READY the ready list, 2 of 2",
                                       " 4 waiter BLOCKED condition \"never\"",
                                       " 5 counter BLOCKED semaphore \"empty\" (value 0)",
                                       " 6 sleeper BLOCKED the alarm clock, to wake at tick 100180",
                                       " 7 twin: Twin(1) BLOCKED condition \"call, for the twins\"",
                                       " 8 second twin BLOCKED condition \"call, for the twins\""};
    std::vector<std::string> stuck = {
        "* 1 last BLOCKED the destroy slot (finished); on the processor",
        " 2 alice BLOCKED lock \"right\", held by #3 bob",
        " 3 bob BLOCKED lock \"left\", held by #2 alice",
        " 4 waiter BLOCKED condition \"never\"",
        " 5 counter BLOCKED semaphore \"empty\" (value 0)",
        " 6 sleeper BLOCKED the alarm clock, to wake at tick 100180",
        " 7 twin: Twin(1) BLOCKED condition \"call, for the twins\"",
        " 8 second twin BLOCKED condition \"call, for the twins\""};
    EXPECT_EQ(Table(session->stops[0]), beforeAnyRan);
    EXPECT_EQ(Table(session->stops[1]), midway);
    EXPECT_EQ(Table(session->stops[2]), stuck);
}

TEST_F(GdbExtension, BacktracesEverySuspendedThreadDownToThreadRoot) {
    const std::string &first = session->stops[0];
    for (const char *fresh : {"#2 alice", "#3 bob", "#4 waiter", "#5 counter", "#6 sleeper"})
        EndsAtThreadRoot(Backtrace(first, fresh), "#0  ThreadRoot ()");
    // "main" has no stack of its own: it ends in the program's entry. Sleep
    // and SleepIn show between Run and Finish where the compiler kept them
    // out of line.
    std::string main = Backtrace(first, "#0 main");
    EXPECT_TRUE(std::regex_search(main, std::regex("Scheduler::Run[^\n]*\n([^\n]*Thread::Sleep"
                                                   "[^\n]*\n){0,2}[^\n]*Thread::Finish"
                                                   "[^\n]*\n[^\n]*in main \\(")))
        << main;

    const std::string &midway = session->stops[1];
    EndsAtThreadRoot(Backtrace(midway, "#2 alice"), "bobbin::Thread::Yield");
    EndsAtThreadRoot(Backtrace(midway, "#1 last"), "StuckPause ()");

    const std::string &stuck = session->stops[2];
    EndsAtThreadRoot(Backtrace(stuck, "#1 last"), "bobbin::Interrupt::Halt");
    EndsAtThreadRoot(Backtrace(stuck, "#2 alice"), "bobbin::Lock::Acquire");
    EndsAtThreadRoot(Backtrace(stuck, "#3 bob"), "bobbin::Lock::Acquire");
    EndsAtThreadRoot(Backtrace(stuck, "#4 waiter"), "bobbin::Condition::Wait");
    EndsAtThreadRoot(Backtrace(stuck, "#5 counter"), "bobbin::Semaphore::P");
    EndsAtThreadRoot(Backtrace(stuck, "#6 sleeper"), "bobbin::Alarm::GoToSleepUntil");
    EndsAtThreadRoot(Backtrace(stuck, "#7 twin: Twin(1)"), "bobbin::Condition::Wait");
    EndsAtThreadRoot(Backtrace(stuck, "#8 second twin"), "bobbin::Condition::Wait");
}

TEST_F(GdbExtension, PicksThreadsByNameAndLeavesTheProgramAsItWas) {
    const std::string &stuck = session->stops[2];
    // "kbt bob" after "kbt all": bob's backtrace a second time, alone; the
    // labelled twin's by its label, and paging as it was before.
    size_t all = stuck.find("Kernel thread #3 bob");
    EXPECT_NE(stuck.find("Kernel thread #3 bob", all + 1), std::string::npos) << stuck;
    size_t twin = stuck.find("Kernel thread #8 second twin");
    EXPECT_NE(stuck.find("Kernel thread #8 second twin", twin + 1), std::string::npos) << stuck;
    EXPECT_NE(stuck.find("State of pagination is on."), std::string::npos) << stuck;
    EXPECT_NE(session->run.err.find("kbt: no kernel thread nobody (see kthreads)"),
              std::string::npos)
        << session->run.err;
    // The real registers came back after every backtrace: the run goes on
    // from each stop and ends as the program always does.
    size_t at = session->run.out.find("@@end");
    ASSERT_NE(at, std::string::npos) << session->run.describe();
    std::string end = session->run.out.substr(at) + session->run.err;
    EXPECT_NE(end.find("Cleaning up...\n"), std::string::npos) << end;
    EXPECT_NE(end.find("exited normally]"), std::string::npos) << end;
}

#ifdef FRAME_SIZE
// FrameSlot is a register a backtrace of a suspended thread starts from, and
// where the processor's switch header puts it: in bytes from stackTop, or
// for the stack pointer the frame's size (SWITCH returns just above it).
struct FrameSlot {
    const char *reg;
    int offset;
};
const FrameSlot FrameSlots[] = {
#if defined(__x86_64__)
    {"rbx", FRAME_RBX}, {"rbp", FRAME_RBP}, {"r12", FRAME_R12},   {"r13", FRAME_R13},
    {"r14", FRAME_R14}, {"r15", FRAME_R15}, {"pc", FRAME_RETURN}, {"sp", FRAME_SIZE},
#elif defined(__aarch64__)
    {"x19", FRAME_X19}, {"x20", FRAME_X20}, {"x21", FRAME_X21}, {"x22", FRAME_X22},
    {"x23", FRAME_X23}, {"x24", FRAME_X24}, {"x25", FRAME_X25}, {"x26", FRAME_X26},
    {"x27", FRAME_X27}, {"x28", FRAME_X28}, {"x29", FRAME_X29}, {"pc", FRAME_RETURN},
    {"sp", FRAME_SIZE},
#endif
};

// The extension keeps no copy of the frame: it reads the slots from the
// debug information, so each register it loads for a backtrace comes from
// where the header, and so the assembly, put it.
TEST(GdbFrame, TheExtensionFindsEachRegisterWhereTheSwitchHeaderPutsIt) {
    if (!InPath("gdb"))
        GTEST_SKIP() << "no gdb in PATH (Debian: apt-get install gdb)";
    harness::Outcome run = harness::RunCommand(
        {"gdb", "-batch", "-nx", "-x", BOBBIN_SOURCE_DIR "/tools/gdb/bobbin.py", "-ex",
         "python print(' '.join('%s=%d' % slot for slot in frame_slots().items()))", STUCK_EXE});
    if (run.out.find("No symbol table") != std::string::npos)
        GTEST_SKIP() << "this build has no debug information";
    std::map<std::string, int> found;
    std::istringstream words(run.out);
    std::string word;
    while (words >> word)
        if (size_t equals = word.find('='); equals != std::string::npos)
            found[word.substr(0, equals)] = std::stoi(word.substr(equals + 1));
    for (const FrameSlot &slot : FrameSlots) {
        ASSERT_EQ(found.count(slot.reg), 1u) << slot.reg << " not loaded\n" << run.describe();
        EXPECT_EQ(found[slot.reg], slot.offset) << slot.reg;
    }
}
#endif
TEST_F(GdbExtension, ListsTheThreadsOfAProgramOfOnesOwn) {
    // A program that makes no condition variable: its build may lose the
    // registry of conditions, which the extension then does without.
    harness::Outcome run = harness::RunCommand({"gdb",
                                                "-batch",
                                                "-nx",
                                                "-x",
                                                BOBBIN_SOURCE_DIR "/tools/gdb/bobbin.py",
                                                "-ex",
                                                "break bobbin::Lock::Acquire",
                                                "-ex",
                                                "run -rs 2",
                                                "-ex",
                                                "continue",
                                                "-ex",
                                                "continue",
                                                "-ex",
                                                "echo @@stop\\n",
                                                "-ex",
                                                "kthreads",
                                                "-ex",
                                                "kbt all",
                                                "-ex",
                                                "kill",
                                                PROGRAM_EXE});
    size_t at = run.out.find("@@stop\n");
    ASSERT_NE(at, std::string::npos) << run.describe();
    std::string stop = run.out.substr(at + 7);
    std::vector<std::string> rows = Table(stop);
    ASSERT_EQ(rows.size(), 5u) << stop;
    for (int n = 0; n < 5; n++) {
        std::string who = std::to_string(n + 1) + " philosopher " + std::to_string(n);
        EXPECT_TRUE(std::regex_match(rows[static_cast<size_t>(n)],
                                     std::regex("(\\* | )" + who + " (RUNNING|READY|BLOCKED) .+")))
            << rows[static_cast<size_t>(n)];
        EndsAtThreadRoot(Backtrace(stop, "#" + who), "Kernel thread");
    }
    EXPECT_EQ(run.err.find("Python Exception"), std::string::npos) << run.err;
}

} // namespace
