// explore_report_test.cc -- the explorer's default search and what it
// reports: the portfolio finds what bounded K <= 2 misses and says what a
// pass covered, counterexamples come out short, the timer-seed sentence is
// true, a counterexample is confirmed in a fresh process, and a schedule
// file that cannot be written is reported so.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/explore_fixtures.h"
#include "tests/harness.h"
#include "tests/kernel.h"
#include "threads/observe.h"
#include "threads/program.h"
#include "threads/utility.h"
#include "tools/explore/portfolio.h"
#include "tools/explore/timer_check.h"

using namespace bobbin;
using explore::Failure;
using explore::Settings;
using explore::Target;

namespace {

const bool registered = RegisterProgram("report_two_step", explore_fixtures::Planted) &&
                        RegisterProgram("report_lone", explore_fixtures::Tiny);

using explore_fixtures::Find;
using explore_fixtures::Workers;

// ---------------------------------------------------------------- the portfolio

TEST(Portfolio, FindsWhatNeedsMoreThanOnePreemptionAfterTheShallowSearch) {
    ASSERT_TRUE(registered);
    explore::Portfolio found =
        explore::SearchPortfolio(Find("report_two_step"), Settings(), 5, Workers, nullptr);
    ASSERT_TRUE(found.found);
    ASSERT_GE(found.parts.size(), 2u);
    EXPECT_EQ(found.parts[0].search, "bounded");
    EXPECT_FALSE(found.parts[0].found);
    EXPECT_EQ(found.parts[0].completedBound, 1);
    EXPECT_TRUE(found.parts.back().found);
    EXPECT_EQ(found.parts.back().first.failure, Failure::Assertion);
    // The same program, the same parts, the same failing run.
    explore::Portfolio again =
        explore::SearchPortfolio(Find("report_two_step"), Settings(), 5, 1, nullptr);
    ASSERT_EQ(again.parts.size(), found.parts.size());
    EXPECT_EQ(again.parts.back().search, found.parts.back().search);
    EXPECT_EQ(again.parts.back().first.schedule, found.parts.back().first.schedule);
}

// Tiny's schedules by hand: none, {20}, {20, 30}, ... one more for each
// preemption allowed, so a bound of K covers K + 1 schedules.
TEST(Portfolio, ItsCoverageCountsWhatItSays) {
    explore::Portfolio passed =
        explore::SearchPortfolio(Find("report_lone"), Settings(), 1, Workers, nullptr);
    EXPECT_FALSE(passed.found);
    explore::Coverage coverage = explore::Covered(passed);
    ASSERT_GE(coverage.bound, 1);
    if (!coverage.every) {
        EXPECT_EQ(coverage.schedules, coverage.bound + 1);
    }
    EXPECT_EQ(coverage.seeds, 65536);
    EXPECT_GT(coverage.pctRuns, 0);
    // The depths are those of the PCT slices that made a run: on a slow
    // machine (an emulator) the first slice at depth 1 may make none.
    int low = 0, high = 0;
    for (size_t i = 0; i < passed.parts.size(); i++)
        if (passed.parts[i].search == "pct" && passed.parts[i].runs > 0) {
            low = low == 0 ? passed.depths[i] : std::min(low, passed.depths[i]);
            high = std::max(high, passed.depths[i]);
        }
    EXPECT_GE(low, 1);
    EXPECT_EQ(coverage.pctLow, low);
    EXPECT_EQ(coverage.pctHigh, high);
    EXPECT_GT(coverage.randomRuns, 0);
    long runs = 0;
    for (const explore::Report &part : passed.parts)
        runs += part.runs;
    EXPECT_EQ(runs, passed.runs);
}

// ---------------------------------------------------------------- shorter

// A random or PCT search's failure, shrunk and shortened, has no more
// preemptions than the bounded search's first, which has the fewest.
TEST(Shorten, ARandomFailureEndsNoLongerThanTheBoundedOne) {
    for (const char *name : {"philosophers3_broken", "buffer_broken", "readers_writers_broken"}) {
        Target target = Find(name);
        explore::Limits bounded;
        bounded.maxPreemptions = 3;
        explore::Report fewest =
            explore::SearchBounded(target, Settings(), bounded, Workers, nullptr);
        ASSERT_TRUE(fewest.found) << name;
        for (bool pct : {false, true}) {
            explore::Limits limits;
            limits.runs = 3000;
            explore::Report found =
                explore::SearchRandom(target, Settings(), limits, Workers, nullptr, pct);
            ASSERT_TRUE(found.found) << name;
            long runs = 0;
            Schedule small = explore::Shrink(target, Settings(), found.first.schedule,
                                             found.first.failure, &runs);
            explore::Shorter shorter =
                explore::Shorten(target, Settings(), small, found.first.failure, 5, Workers);
            EXPECT_LE(shorter.schedule.preemptions.size(),
                      fewest.first.schedule.preemptions.size() + 1)
                << name << (pct ? " pct: " : " random: ") << ScheduleString(small) << " became "
                << ScheduleString(shorter.schedule);
            EXPECT_EQ(explore::RunSchedule(target, shorter.schedule, Settings()).failure,
                      found.first.failure);
        }
    }
}

// ---------------------------------------------------------------- the timer's seeds

std::vector<std::pair<int32_t, int32_t>> *seen = nullptr;

void SeeDispatch(const Event &event) {
    if (event.kind == EventKind::ThreadDispatched)
        seen->push_back({event.tick, event.thread});
}

// Watched() is a run's dispatches, each with its tick: under a schedule,
// or under "-rs rsSeed" when that is not negative.
std::vector<std::pair<int32_t, int32_t>> Watched(const Target &target, const Schedule &schedule,
                                                 int rsSeed, explore::Outcome *outcome) {
    std::vector<std::pair<int32_t, int32_t>> dispatches;
    seen = &dispatches;
    Settings settings;
    settings.alsoObserve = SeeDispatch;
    *outcome = rsSeed >= 0 ? explore::RunSeed(target, rsSeed, settings)
                           : explore::RunSchedule(target, schedule, settings);
    seen = nullptr;
    return dispatches;
}

// Each seed the check names does what it is named for, seen by running it;
// and some program has a seed with the very same dispatches, so that the
// first claim is put to the test at all.
TEST(TimerCheck, ASeedIsNamedOnlyForWhatItsRunDoes) {
    int sameDispatches = 0;
    for (const char *name : {"buffer_broken", "buffer2_broken", "counter_broken", "barber_broken",
                             "readers_writers_broken"}) {
        Target target = Find(name);
        explore::Limits limits;
        explore::Report found =
            explore::SearchBounded(target, Settings(), limits, Workers, nullptr);
        ASSERT_TRUE(found.found) << name;
        explore::TimerCheck check =
            explore::CheckTimer(target, Settings(), Workers, found.first.schedule);
        explore::Outcome wanted, seeded;
        auto dispatches = Watched(target, found.first.schedule, -1, &wanted);
        if (check.sameDispatches >= 0) {
            sameDispatches++;
            EXPECT_EQ(Watched(target, Schedule(), check.sameDispatches, &seeded), dispatches)
                << name << " -rs " << check.sameDispatches;
        }
        if (check.sameOrderOnly >= 0) {
            EXPECT_NE(Watched(target, Schedule(), check.sameOrderOnly, &seeded), dispatches)
                << name << " -rs " << check.sameOrderOnly;
        }
        if (check.sameFailure >= 0) {
            Watched(target, Schedule(), check.sameFailure, &seeded);
            EXPECT_EQ(seeded.failure, wanted.failure) << name << " -rs " << check.sameFailure;
            EXPECT_EQ(seeded.message, wanted.message) << name << " -rs " << check.sameFailure;
        }
    }
    EXPECT_GT(sameDispatches, 0);
}

// ---------------------------------------------------------------- the explorer itself

#ifdef BOBBIN_EXPLORE_EXE

std::string TemporaryDirectory() {
    char path[] = "/tmp/bobbin-report-XXXXXX";
    EXPECT_NE(mkdtemp(path), nullptr);
    return path;
}

std::vector<std::string> Entries(const std::string &directory) {
    std::vector<std::string> names;
    DIR *dir = opendir(directory.c_str());
    for (dirent *entry; dir != nullptr && (entry = readdir(dir)) != nullptr;)
        if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
            names.push_back(entry->d_name);
    if (dir != nullptr)
        closedir(dir);
    return names;
}

std::string Contents(const std::string &path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void RemoveDirectory(const std::string &directory) {
    for (const std::string &name : Entries(directory))
        unlink((directory + "/" + name).c_str());
    rmdir(directory.c_str());
}

// The shipped philosophers_broken holds under every schedule with at most
// two preemptions; the default finds it, confirms it, and keeps a schedule
// that deadlocks.
TEST(ExplorerDefault, FindsTheBrokenPhilosophersAndKeepsAScheduleThatDeadlocks) {
    std::string directory = TemporaryDirectory();
    std::string out = directory + "/dine.schedule";
    harness::Outcome run =
        harness::RunCommand({BOBBIN_EXPLORE_EXE, "philosophers_broken", "--seconds", "2", "--jobs",
                             "2", "--no-timer-check", "--out", out});
    EXPECT_TRUE(run.exitedWith(1)) << run.describe() << run.err;
    EXPECT_NE(run.out.find("portfolio search of philosophers_broken"), std::string::npos);
    EXPECT_NE(run.out.find("confirmed in a fresh process"), std::string::npos) << run.out;
    ScheduleFile file;
    std::string error;
    ASSERT_TRUE(ReadScheduleFile(out, &file, &error)) << error << "\n" << run.out;
    EXPECT_EQ(explore::RunSchedule(Find("philosophers_broken"), file.schedule, Settings()).failure,
              Failure::Deadlock);
    RemoveDirectory(directory);
}

TEST(ExplorerDefault, APassSaysWhatItCoveredAndNeverThatTheProgramIsCorrect) {
    harness::Outcome run =
        harness::RunCommand({BOBBIN_EXPLORE_EXE, "counter", "--seconds", "1", "--jobs", "2"});
    EXPECT_TRUE(run.exitedWith(0)) << run.describe() << run.err;
    for (const char *line :
         {"no failure found in ", " s (a pass is not a proof):\n",
          "\n  every schedule with at most ", "\n  every timer seed (-rs 0 to 65535): 65,536\n",
          "\n  PCT, depth 1 to 3: ", "\n  random: ", "\nnot covered: "})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << " in\n" << run.out;
    EXPECT_EQ(run.out.find("no failure in any schedule"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("correct"), std::string::npos) << run.out;
}

// What the explorer reports of a PCT or random search is the shortened
// schedule, as its JSON and its file say: no longer than bounded's + 1.
TEST(ExplorerDefault, ReportsTheShortenedScheduleOfARandomSearch) {
    explore::Limits limits;
    explore::Report fewest =
        explore::SearchBounded(Find("philosophers3_broken"), Settings(), limits, Workers, nullptr);
    ASSERT_TRUE(fewest.found);
    for (const char *search : {"--pct", "--random"}) {
        harness::Outcome run =
            harness::RunCommand({BOBBIN_EXPLORE_EXE, "philosophers3_broken", search, "--json",
                                 "--jobs", "2", "--no-timer-check", "--out", "/dev/null"});
        EXPECT_TRUE(run.exitedWith(1)) << run.describe() << run.err;
        size_t at = run.out.find("\"preemptions\": ");
        ASSERT_NE(at, std::string::npos) << run.out;
        size_t count = std::stoul(run.out.substr(at + 15));
        EXPECT_LE(count, fewest.first.schedule.preemptions.size() + 1) << search << run.err;
    }
}

// The hook has the fresh process's run pass where this process's failed:
// the tool's fault, on standard error, and no failure of the program's.
TEST(ExplorerDefault, ACounterexampleThatAFreshProcessDoesNotRepeatIsTheToolsFault) {
    std::string directory = TemporaryDirectory();
    std::string out = directory + "/counter.schedule";
    std::vector<std::string> command = {
        BOBBIN_EXPLORE_EXE, "counter_broken", "--bounded", "1", "--jobs", "2",
        "--no-timer-check", "--out",          out};
    harness::Outcome agreed = harness::RunCommand(command);
    EXPECT_TRUE(agreed.exitedWith(1)) << agreed.describe() << agreed.err;
    EXPECT_NE(agreed.out.find("confirmed in a fresh process"), std::string::npos) << agreed.out;
    unlink(out.c_str());

    command.insert(command.begin(), {"env", "BOBBIN_EXPLORE_TEST_FRESH_PASSES=1"});
    harness::Outcome disagreed = harness::RunCommand(command);
    EXPECT_TRUE(disagreed.exitedWith(3)) << disagreed.describe();
    EXPECT_NE(disagreed.err.find("bobbin-explore: internal error: the schedule seed 0: "),
              std::string::npos)
        << disagreed.err;
    EXPECT_NE(disagreed.err.find("fails in this process but not in a fresh one"), std::string::npos)
        << disagreed.err;
    EXPECT_EQ(disagreed.out.find("End check failed"), std::string::npos) << disagreed.out;
    EXPECT_EQ(disagreed.out.find("confirmed"), std::string::npos) << disagreed.out;
    EXPECT_TRUE(Entries(directory).empty());
    RemoveDirectory(directory);
}

// A schedule that cannot be written is said to be so, with the exit status
// to show it, and what was at the path stays whole.
TEST(ExplorerDefault, AScheduleThatCannotBeWrittenIsReportedAndLeavesNoPart) {
    std::string directory = TemporaryDirectory();
    std::string kept = directory + "/kept.schedule";
    { std::ofstream(kept) << "what was there\n"; }
    std::string explore = std::string(BOBBIN_EXPLORE_EXE) +
                          " counter_broken --bounded 1 --jobs 2 --no-timer-check --out ";
    struct Case {
        const char *what;
        std::string out;
    } cases[] = {
        {"a full device", "/dev/full"},
        {"a missing directory", directory + "/none/x.schedule"},
        // No byte may be written to a file, so every write to one fails
        // (EFBIG); what the explorer says goes to a pipe, which has no size.
        {"a file size limit", kept},
    };
    for (const Case &each : cases) {
        std::string command = "(trap '' XFSZ; ulimit -f 0; " + explore + each.out +
                              "; echo \"exit status $?\") 2>&1 | cat";
        harness::Outcome run = harness::RunCommand({"sh", "-c", command});
        EXPECT_NE(run.out.find("exit status 3\n"), std::string::npos) << each.what << run.out;
        EXPECT_NE(run.out.find("bobbin-explore: cannot write " + each.out), std::string::npos)
            << each.what << ": " << run.out;
        EXPECT_EQ(run.out.find("schedule written"), std::string::npos) << each.what;
    }
    EXPECT_EQ(Contents(kept), "what was there\n");
    EXPECT_EQ(Entries(directory), std::vector<std::string>{"kept.schedule"});
    RemoveDirectory(directory);
}

#endif

} // namespace

// The explorer's program runs on the build machine only, as above.
#ifdef BOBBIN_EXPLORE_EXE

// A program whose runs change heap memory its static initialisation made
// cannot be run again from its first state in one process: the explorer
// says so as a limit of its own and gives no verdict, either way.
TEST(ExplorerDefault, GivesNoVerdictOnAProgramWhoseRunsChangeItsStaticHeap) {
    harness::Outcome run =
        harness::RunCommand({BOBBIN_EXPLORE_EXE, "seating", "--seconds", "1", "--jobs", "2"});
    EXPECT_TRUE(run.exitedWith(3)) << run.describe() << "\n" << run.out << run.err;
    EXPECT_NE(run.err.find("bobbin-explore: no verdict on seating: its run under seed 0: none "
                           "changed heap memory that the program's static initialisation "
                           "allocated"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.out.find("first failure"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("no failure found"), std::string::npos) << run.out;
}

// A run that crashes (here through a null pointer) ends only itself: the
// crash is the program's failure, found under a schedule, shortened and
// confirmed as any other, never a pass.
TEST(ExplorerDefault, CallsACrashAFailureWithItsScheduleNeverAPass) {
    harness::Outcome run = harness::RunCommand({BOBBIN_EXPLORE_EXE, "handoff_crash", "--seconds",
                                                "2", "--jobs", "2", "--no-timer-check", "--out",
                                                testing::TempDir() + "handoff_crash.schedule"});
    EXPECT_TRUE(run.exitedWith(1)) << run.describe() << "\n" << run.out << run.err;
    if (BOBBIN_ASAN) {
        // The sanitizers end the process at the null pointer themselves: the
        // run ends its worker, and a fresh process, the same way.
        EXPECT_NE(run.out.find("\ncrash: the run's process was ended with status 1, in a worker "
                               "and again in a fresh process\n"),
                  std::string::npos)
            << run.out;
    } else {
        EXPECT_NE(run.out.find("\ncrash: a null pointer dereferenced (SIGSEGV) in #2 \"clerk\"\n"),
                  std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find("confirmed in a fresh process"), std::string::npos) << run.out;
    }
    EXPECT_EQ(run.out.find("no failure found"), std::string::npos) << run.out;
}

#endif
