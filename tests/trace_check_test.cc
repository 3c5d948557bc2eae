// trace_check_test.cc -- the trace checker itself: it passes traces that
// keep the rules and fails hand-made traces that break one, naming it.
#include <gtest/gtest.h>

#include <string>

#include "tools/tracecheck/trace_check.h"

using namespace tracecheck;

namespace {

// Without the timer the consumers print the message in triples.
std::string InTriples() {
    // The pieces come ten at a time, so the text begins "HelHelHel" and holds 30 + 30 + 30 + 20 =
    // 110 characters. Each of the ten copies still gets its letters in order, which is what makes
    // this a valid interleaving.
    std::string text;
    for (const char *triple : {"Hel", "lo ", "Wor", "ld"})
        for (int i = 0; i < 10; i++)
            text += triple;
    return text;
}

// Ten copies of the message one after another: also a merge of ten copies.
std::string OneAfterAnother() {
    // No copy starts before the one in front of it ends, so this is the merge with no overlap at
    // all, far from the heavy overlap of InTriples().
    std::string text;
    for (int i = 0; i < 10; i++)
        text += "Hello World";
    return text;
}

const std::string GoodElevator = "Elevator arriving at floor 0, Going Up.\n"
                                 "Student 1 waiting at floor 1 to go to floor 3.\n"
                                 "Student 2 waiting at floor 2 to go to floor 2.\n"
                                 "Elevator departing floor 0, Going Up.\n"
                                 "Elevator arriving at floor 1, Going Up.\n"
                                 "Student 1 getting on elevator.\n"
                                 "Elevator departing floor 1, Going Up.\n"
                                 "Elevator arriving at floor 2, Going Up.\n"
                                 "Elevator departing floor 2, Going Up.\n"
                                 "Student 1 getting off elevator.\n" // before the arrival line
                                 "Elevator arriving at floor 3, Going Up.\n"
                                 "Elevator departing floor 3, Going Up.\n";

// Both atom orders appear, oxygen first and oxygen last, and each time the water line follows
// directly on the atom that completes the set. The fifth hydrogen stays over at the end: with no
// second hydrogen and no oxygen it cannot form water, so it breaks no rule.
const std::string GoodWater = "Oxygen\nHydrogen\nHydrogen\nWater was made\n"
                              "Hydrogen\nHydrogen\nOxygen\nWater was made\nHydrogen\n";

// The first car drives on; the second waits for the other way to clear
// and is let on by the reversal when the first leaves.
const std::string GoodBridge = "The first car arrives from the west\n"
                               "The second car arrives from the east\n"
                               "The first car crosses bridge going east\n"
                               "The first car leaves going east\n"
                               "The second car crosses bridge going west\n"
                               "The second car leaves going west\n";

// These passing traces are also the base of many broken ones further down. If one of them failed
// here, a broken case built from it could fail for a reason other than the one line it changes. An
// empty elevator trace counts as keeping the rules.
TEST(TraceCheck, PassesTracesThatKeepTheRules) {
    EXPECT_EQ(CheckProducers(InTriples()), "");
    EXPECT_EQ(CheckProducers(OneAfterAnother()), "");
    EXPECT_EQ(CheckElevator(GoodElevator), "");
    EXPECT_EQ(CheckElevator(""), "");
    EXPECT_EQ(CheckWater(GoodWater), "");
    EXPECT_EQ(CheckBridge(GoodBridge), "");
}

// Replace() replaces the named line of text (counted from 0) with `line`; an
// empty replacement drops it.
std::string Replace(const std::string &text, int index, const std::string &line) {
    // The text must have more than `index` lines, each ended by a newline. Past the last newline
    // find() gives npos, and npos + 1 is 0, so the search would start again at the top of the
    // text.
    size_t start = 0;
    for (int i = 0; i < index; i++)
        start = text.find('\n', start) + 1;
    // `end` is the start of the following line, so the old line goes together with its newline.
    // For the last line `end` equals the size of the text and substr(end) is empty.
    size_t end = text.find('\n', start) + 1;
    // The newline is added only to a replacement that isn't empty, so a dropped line leaves no
    // blank line behind. A replacement may itself hold a newline and so put two lines in place of
    // one, as elevator_gets_off_early does.
    return text.substr(0, start) + (line.empty() ? "" : line + "\n") + text.substr(end);
}

// Nothing is put between the copies, so `line` has to bring its own newline.
std::string Repeat(const std::string &line, int times) {
    std::string text;
    for (int i = 0; i < times; i++)
        text += line;
    return text;
}

// One row of the table of failing traces. Each text should break just the rule its complaint
// names, because the checker reports the first broken rule it meets and another fault could hide
// the intended one.
struct Broken {
    // The label becomes the last part of the test's name, so it must be unique in the table and
    // made of letters, digits and underscores.
    const char *label;
    // The checkers share one signature, which lets a single test body serve the whole table.
    std::string (*check)(const std::string &);
    std::string text;
    const char *complaint; // a part of the verdict
};

// GoogleTest finds this by argument-dependent lookup and prints the label for a parameter instead
// of a dump of its bytes.
void PrintTo(const Broken &broken, std::ostream *os) { *os << broken.label; }

class TraceCheckBroken : public ::testing::TestWithParam<Broken> {};

// A verdict that is empty, meaning the checker let the trace pass, cannot contain the complaint,
// so this one search covers both a missed fault and a wrongly named one.
TEST_P(TraceCheckBroken, FailsNamingTheRule) {
    std::string verdict = GetParam().check(GetParam().text);
    EXPECT_NE(verdict.find(GetParam().complaint), std::string::npos) << verdict;
}

INSTANTIATE_TEST_SUITE_P(
    Traces, TraceCheckBroken,
    ::testing::Values(
        // producers and consumers
        Broken{"producers_one_short", CheckProducers, InTriples().substr(1), "found 109"},
        Broken{"producers_wrong_letter", CheckProducers, "h" + InTriples().substr(1),
               "ten of each"},
        Broken{"producers_out_of_order", CheckProducers, "eH" + InTriples().substr(2),
               "character 1 ('e')"},
        Broken{"producers_trace_line", CheckProducers, InTriples() + "\n", "found 111"},
        // elevator
        Broken{"elevator_off_itinerary", CheckElevator,
               "Elevator arriving at floor 0, Going Up.\nElevator departing floor 0, Going Up.\n"
               "Elevator arriving at floor 2, Going Up.\n",
               "stop 2 of the itinerary is floor 1"},
        Broken{"elevator_top_floor_going_up", CheckElevator,
               [] {
                   // Going up all the way: the top floor must name Down.
                   std::string text;
                   // Floors 0 to 10 follow the itinerary. The fault comes only with floor 11,
                   // whose arrival says Up where the checker expects Down.
                   for (int floor = 0; floor <= 11; floor++)
                       text += "Elevator arriving at floor " + std::to_string(floor) +
                               ", Going Up.\nElevator departing floor " + std::to_string(floor) +
                               ", Going Up.\n";
                   return text;
               }(),
               "floor 11 going Down"},
        Broken{"elevator_boards_going_the_other_way", CheckElevator,
               "Student 3 waiting at floor 1 to go to floor 0.\n"
               "Elevator arriving at floor 0, Going Up.\nElevator departing floor 0, Going Up.\n"
               "Elevator arriving at floor 1, Going Up.\nStudent 3 getting on elevator.\n",
               "boards outside the first stop going its way"},
        Broken{"elevator_boards_after_its_call", CheckElevator,
               "Elevator arriving at floor 0, Going Up.\n"
               "Student 4 waiting at floor 0 to go to floor 5.\nStudent 4 getting on elevator.\n",
               "boards outside the first stop going its way"},
        Broken{"elevator_leaves_a_called_student", CheckElevator, Replace(GoodElevator, 5, ""),
               "student 1 was called here and has not boarded"},
        Broken{"elevator_rides_past", CheckElevator,
               Replace(GoodElevator, 9, "") + "Elevator arriving at floor 4, Going Up.\n" +
                   "Student 1 getting off elevator.\n",
               "rides past its floor"},
        Broken{"elevator_gets_off_early", CheckElevator,
               Replace(Replace(GoodElevator, 9, ""), 7,
                       "Student 1 getting off elevator.\n"
                       "Elevator arriving at floor 2, Going Up."),
               "gets off elsewhere"},
        Broken{"elevator_same_floor_rider_stays_on", CheckElevator,
               "Student 2 waiting at floor 2 to go to floor 2.\n"
               "Elevator arriving at floor 0, Going Up.\nElevator departing floor 0, Going Up.\n"
               "Elevator arriving at floor 1, Going Up.\nElevator departing floor 1, Going Up.\n"
               "Elevator arriving at floor 2, Going Up.\nStudent 2 getting on elevator.\n",
               "boards outside the first stop going its way"},
        Broken{"elevator_ends_at_a_stop", CheckElevator,
               "Elevator arriving at floor 0, Going Up.\n", "standing at a stop"},
        Broken{"elevator_unknown_student", CheckElevator,
               "Student 21 waiting at floor 1 to go to floor 3.\n", "no such student"},
        Broken{"elevator_malformed_line", CheckElevator, "Elevator arriving at floor 0, Going Up\n",
               "not a line of the elevator"},
        // water
        Broken{"water_short_of_hydrogen", CheckWater, "Hydrogen\nOxygen\nWater was made\n",
               "half the hydrogen"},
        Broken{"water_without_oxygen", CheckWater, "Hydrogen\nHydrogen\nWater was made\n",
               "more water than oxygen"},
        Broken{"water_not_made_at_once", CheckWater, "Hydrogen\nHydrogen\nOxygen\nHydrogen\n",
               "made no water at once"},
        Broken{"water_left_unmade", CheckWater, "Oxygen\nHydrogen\nHydrogen\n",
               "left waiting without making water"},
        Broken{"water_too_many_atoms", CheckWater, Repeat("Hydrogen\n", 36), "more than 35 atoms"},
        Broken{"water_unterminated", CheckWater, "Hydrogen\nHydro", "middle of a line"},
        // bridge
        Broken{"bridge_crosses_without_arriving", CheckBridge,
               "The first car crosses bridge going east\n", "another direction"},
        Broken{"bridge_overtakes_the_line", CheckBridge,
               Replace(GoodBridge, 2, "The second car crosses bridge going west"),
               "without being let onto the bridge"},
        Broken{"bridge_leaves_before_crossing", CheckBridge,
               "The first car arrives from the west\nThe first car leaves going east\n",
               "without having crossed"},
        Broken{"bridge_turns_around", CheckBridge,
               "The first car arrives from the west\nThe first car crosses bridge going west\n",
               "another direction"},
        Broken{"bridge_reversal_lets_on_three_of_three", CheckBridge,
               "The first car arrives from the west\n"
               "The second car arrives from the east\nThe third car arrives from the east\n"
               "The fourth car arrives from the east\n"
               "The first car crosses bridge going east\nThe first car leaves going east\n"
               "The second car crosses bridge going west\n"
               "The third car crosses bridge going west\n"
               "The fourth car crosses bridge going west\n",
               "fourth car crosses bridge going west\": the car crosses without being let"},
        Broken{"bridge_reversal_lets_on_one_of_three", CheckBridge,
               "The first car arrives from the west\n"
               "The second car arrives from the east\nThe third car arrives from the east\n"
               "The fourth car arrives from the east\n"
               "The first car crosses bridge going east\nThe first car leaves going east\n"
               "The second car crosses bridge going west\n",
               "the third car was let onto the bridge and never crossed"},
        Broken{"bridge_arrives_twice", CheckBridge,
               "The first car arrives from the west\nThe first car arrives from the west\n",
               "arrives twice"},
        Broken{"bridge_unknown_car", CheckBridge, "The thirty-sixth car arrives from the west\n",
               "not a line of the bridge"}),
    [](const ::testing::TestParamInfo<Broken> &info) { return info.param.label; });

// WholeRun() is what a whole run showed: the menu, body, then ending.
RunText WholeRun(const std::string &body, const std::string &ending, int status = 0,
                 const std::string &err = "") {
    // The parts are joined with nothing between them, so `body` must end its own last line. The
    // defaults describe a successful run, and a test passes only what it wants to spoil.
    RunText run;
    // Whether the run exited is kept apart from its status, so a test can clear this flag and
    // leave status 0 in place.
    run.exited = true;
    run.status = status;
    run.out = std::string(Menu) + body + ending;
    run.err = err;
    return run;
}

// The numbers add up, 120 = -20 + 140 + 0, and show that a negative idle count is read with its
// sign. The start is 5 because "body\n" takes the first five characters.
TEST(TraceCheck, FindsTheClosingLinesOnlyWholeAndAtTheVeryEnd) {
    std::string text = "body\n" + Ending(120, -20, 140);
    RunEnding ending = FindEnding(text);
    ASSERT_TRUE(ending.found);
    EXPECT_EQ(ending.start, 5u);
    EXPECT_EQ(ending.total, 120);
    EXPECT_EQ(ending.idle, -20);
    EXPECT_EQ(ending.system, 140);
    EXPECT_EQ(ending.user, 0);
    EXPECT_EQ(FindEnding(Ending(7, 0, 0, 7)).user, 7);

    // Each of the next texts differs from a good ending in one respect: no ending at all, one
    // newline after it, a doubled space, or a count of 1 where 0 belongs. The lengths 10 and 7
    // given to replace() are those of "system 140" and "reads 0" and must change with them.
    EXPECT_FALSE(FindEnding("body\n").found);
    EXPECT_FALSE(FindEnding(text + "\n").found);
    std::string spaced = text;
    spaced.replace(spaced.find("system 140"), 10, "system  140");
    EXPECT_FALSE(FindEnding(spaced).found);
    std::string reads = text;
    reads.replace(reads.find("reads 0"), 7, "reads 1");
    EXPECT_FALSE(FindEnding(reads).found);
}

// The choice picks the checker for the body: 1 judges it as producers, 2 as the elevator and 3 as
// water. The ending used throughout is consistent, since 30 + 970 = 1000.
TEST(TraceCheck, JudgesTheWholeRun) {
    std::string ending = Ending(1000, 30, 970);
    EXPECT_EQ(CheckRun(3, WholeRun(GoodWater, ending)), "");
    EXPECT_EQ(CheckRun(1, WholeRun(InTriples(), ending)), "");

    // Here 30 + 960 gives 990, not 1000.
    EXPECT_NE(CheckRun(3, WholeRun(GoodWater, Ending(1000, 30, 960))).find("do not add up"),
              std::string::npos);
    // With 10 user ticks the sum is 1000 again, so the complaint must come from the rule against
    // time outside system mode and not from the sum.
    EXPECT_NE(CheckRun(3, WholeRun(GoodWater, Ending(1000, 30, 960, 10))).find("system mode"),
              std::string::npos);
    // The cut starts at the newline before "Cleaning up", so the statistics stay whole and only
    // the last part of the ending is gone.
    std::string noCleanUp = ending.substr(0, ending.rfind("\nCleaning up"));
    EXPECT_NE(CheckRun(3, WholeRun(GoodWater, noCleanUp)).find("clean-up"), std::string::npos);
    EXPECT_NE(CheckRun(3, WholeRun(GoodWater, ending, 1)).find("status 0"), std::string::npos);
    RunText killed = WholeRun(GoodWater, ending);
    // The status is still 0, so a checker that looked at the status alone would accept this run.
    killed.exited = false;
    EXPECT_NE(CheckRun(3, killed).find("status 0"), std::string::npos);
    EXPECT_NE(CheckRun(3, WholeRun(GoodWater, ending, 0, "oops\n")).find("stderr"),
              std::string::npos);
    EXPECT_NE(CheckRun(3, WholeRun("Water was made\n", ending)).find("more water"),
              std::string::npos);
    // The water trace is good in itself and fails only because choice 2 hands it to the elevator's
    // checker.
    EXPECT_NE(CheckRun(2, WholeRun(GoodWater, ending)).find("not a line of the elevator"),
              std::string::npos);
}

} // namespace
