// corpus_test.cc -- the student-style programs, each run as a process of its
// own (a fresh process always starts from the program's first static data):
// a broken one fails on a seed the way its head comment says, a correct one
// holds on every seed of a sweep.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace {

// Shows is how a broken program's flaw shows at the end of its run.
enum class Shows {
    Nothing,     // a correct program
    Assertion,   // the program's own ASSERT on the line holding `text`
    LockCycle,   // threads left waiting on locks (`text`: one of the waits)
    LostWakeUp,  // threads left waiting on a condition (`text`: which)
    FailedCheck, // every thread finished, but the end check `text` fails
};

struct Student {
    const char *name;
    Shows shows;
    int seed; // a seed under which the flaw shows
    const char *text;
};

void PrintTo(const Student &student, std::ostream *os) { *os << student.name; }

std::string NameOf(const ::testing::TestParamInfo<Student> &info) { return info.param.name; }

const Student Broken[] = {
    {"dining_broken", Shows::LockCycle, 3, "waiting on lock \"fork 1\""},
    {"rwlock_broken", Shows::Assertion, 2, "ASSERT(readers == 0);"},
    {"barbershop_broken", Shows::LostWakeUp, 17,
     "\"barber\" waiting on condition \"customer here\""},
    {"pipeline_broken", Shows::Assertion, 0, "ASSERT(count > 0);"},
    {"tally_broken", Shows::FailedCheck, 3, "total is 20"},
    {"coaster_broken", Shows::Assertion, 5, "ASSERT(aboard <= Seats);"},
    {"bathroom_broken", Shows::LostWakeUp, 67, "waiting on condition \"bathroom changed\""},
    {"h2o_broken", Shows::Assertion, 4, "ASSERT(places >= 0);"},
    {"bank_broken", Shows::LockCycle, 2, "waiting on lock \"account 1\""},
    {"tickets_broken", Shows::Assertion, 2, "ASSERT(!sold[seat]);"},
};

const Student Correct[] = {
    {"dining", Shows::Nothing, 0, nullptr},     {"rwlock", Shows::Nothing, 0, nullptr},
    {"barbershop", Shows::Nothing, 0, nullptr}, {"pipeline", Shows::Nothing, 0, nullptr},
    {"tally", Shows::Nothing, 0, nullptr},      {"coaster", Shows::Nothing, 0, nullptr},
    {"bathroom", Shows::Nothing, 0, nullptr},   {"h2o", Shows::Nothing, 0, nullptr},
    {"bank", Shows::Nothing, 0, nullptr},       {"tickets", Shows::Nothing, 0, nullptr},
};

bool Contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

harness::Outcome RunStudent(const std::string &name, const std::vector<std::string> &args) {
    std::vector<std::string> command = {std::string(BOBBIN_CORPUS_DIR) + "/" + name};
    command.insert(command.end(), args.begin(), args.end());
    return harness::RunCommand(command);
}

// Held() tells a run that kept the program's rules: status 0, nothing on
// standard error and no thread left at the halt.
bool Held(const harness::Outcome &run) {
    return run.exitedWith(0) && run.err.empty() && !Contains(run.out, "Threads left:") &&
           Contains(run.out, "Every thread finished.\n");
}

// LineOf() is the line of the program's source that holds text.
int LineOf(const std::string &program, const std::string &text) {
    std::ifstream source(std::string(BOBBIN_SOURCE_DIR) + "/tests/corpus/" + program + ".cc");
    int number = 0;
    for (std::string line; std::getline(source, line);) {
        number++;
        if (Contains(line, text))
            return number;
    }
    ADD_FAILURE() << text << " is not in " << program;
    return 0;
}

class CorrectStudent : public ::testing::TestWithParam<Student> {};

TEST_P(CorrectStudent, HoldsWithoutTheTimerAndOnASweepOfSeeds) {
    const std::string name = GetParam().name;
    harness::Outcome plain = RunStudent(name, {});
    EXPECT_TRUE(Held(plain)) << "no options: " << plain.describe() << "\n"
                             << plain.out << plain.err;
    int failed = 0;
    for (int seed = 0; seed < 65536; seed += 331) {
        harness::Outcome run = RunStudent(name, {"-rs", std::to_string(seed)});
        if (!Held(run) && failed++ == 0)
            ADD_FAILURE() << "-rs " << seed << ": " << run.describe() << "\n" << run.out << run.err;
    }
    EXPECT_EQ(failed, 0);
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorrectStudent, ::testing::ValuesIn(Correct), NameOf);

class BrokenStudent : public ::testing::TestWithParam<Student> {};

TEST_P(BrokenStudent, FailsOnItsSeedAsItsHeadCommentSays) {
    const Student &student = GetParam();
    harness::Outcome run = RunStudent(student.name, {"-rs", std::to_string(student.seed)});
    const std::string what = run.describe() + "\n" + run.out + run.err;
    switch (student.shows) {
    case Shows::Assertion:
        EXPECT_TRUE(run.killedBy(SIGABRT)) << what;
        // The line and file first; a program is then told the condition,
        // the thread and where every thread stands.
        EXPECT_EQ(run.err.rfind("Assertion failed: line " +
                                    std::to_string(LineOf(student.name, student.text)) +
                                    ", file \"tests/corpus/" + student.name + ".cc\"\nASSERT(",
                                0),
                  0u)
            << what;
        break;
    case Shows::LockCycle:
    case Shows::LostWakeUp:
        EXPECT_TRUE(Contains(run.out, "Threads left:")) << what;
        EXPECT_TRUE(Contains(run.out, student.text)) << what;
        // Nobody is asleep or ready: those left wait for each other.
        EXPECT_FALSE(Contains(run.out, "\" ready\n")) << what;
        EXPECT_FALSE(Contains(run.out, "asleep on the alarm clock")) << what;
        break;
    case Shows::FailedCheck:
        EXPECT_TRUE(run.exitedWith(1)) << what;
        EXPECT_TRUE(Contains(run.out, "Every thread finished.\n")) << what;
        EXPECT_TRUE(Contains(run.out, std::string("End check failed: ") + student.text)) << what;
        break;
    case Shows::Nothing:
        break;
    }
    // Without the timer nothing preempts, and the flaw stays hidden.
    EXPECT_TRUE(Held(RunStudent(student.name, {}))) << student.name << " with no options";
}

INSTANTIATE_TEST_SUITE_P(Corpus, BrokenStudent, ::testing::ValuesIn(Broken), NameOf);

} // namespace
