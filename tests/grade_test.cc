// grade_test.cc -- bobbin-grade: its limited commands, its reading of the
// explorer's JSON and of a checks file, and a class graded twice.
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/grade/checks.h"
#include "tools/grade/jsonread.h"
#include "tools/grade/sandbox.h"

namespace {

using namespace grade;
namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, without an error of its own.
// ExpectVerdict() still notices a missing report, because ParseJson() refuses empty text.
std::string Read(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Scratch() is a path of this test process's own in the temporary folder.
std::string Scratch(const char *name) {
    return (fs::temp_directory_path() / (name + std::string(".") + std::to_string(getpid())))
        .string();
}

// The whole script is one word after -c, so the shell itself handles its redirections, $$ and
// background jobs.
Ran Shell(const std::string &script, const Limits &limits) {
    return RunLimited({"/bin/sh", "-c", script}, "", limits);
}

struct LimitCase {
    const char *script;
    double seconds;
    size_t outputBytes;
    Ending ending;
    // What status holds depends on the ending: the exit code after Exited, the signal's number
    // after Signalled (11 is SIGSEGV). A negative value means that only the ending is compared.
    int status;
};

TEST(GradeSandbox, EachEndingIsNamed) {
    const LimitCase cases[] = {
        {"echo said; exit 3", 10, 1 << 20, Ending::Exited, 3},
        {"kill -SEGV $$", 10, 1 << 20, Ending::Signalled, 11},
        {"sleep 30", 0.3, 1 << 20, Ending::TimeLimit, -1},
        {"yes", 10, 64 << 10, Ending::OutputLimit, -1},
        {"yes >&2", 10, 64 << 10, Ending::OutputLimit, -1},
        // A child left behind holding the pipes goes with its group.
        {"sleep 30 & exit 0", 10, 1 << 20, Ending::Exited, 0},
    };
    for (const LimitCase &c : cases) {
        // Limits starts afresh for each case, so whatever a case does not set stays at its
        // default.
        Limits limits;
        limits.seconds = c.seconds;
        limits.outputBytes = c.outputBytes;
        Ran ran = Shell(c.script, limits);
        EXPECT_EQ(ran.ending, c.ending) << c.script;
        if (c.status >= 0) {
            EXPECT_EQ(ran.status, c.status) << c.script;
        }
        // Five seconds lies well below both the 10-second limit and the 30-second sleeps. A case
        // that passes here was therefore ended by its own cause, and a run that waited for the
        // background sleep to finish would fail.
        EXPECT_LT(ran.seconds, 5) << c.script;
        // The output kept may not pass the limit either: for yes, which never stops by itself,
        // that is 64 << 10 = 65,536 bytes.
        EXPECT_LE(ran.out.size(), c.outputBytes) << c.script;
    }
}

// head asks for 5,000,000 bytes under a limit of 1 MB, so it is stopped partway. The shell that
// started it writes no big file, lives on and echoes how head ended.
TEST(GradeSandbox, AFileGrowsNoFurtherThanItsLimit) {
    Limits limits;
    limits.fileMB = 1;
    std::string big = Scratch("grade_test_big");
    Ran ran = Shell("head -c 5000000 /dev/zero > " + big + "; echo $?", limits);
    // A shell reports a command killed by a signal as 128 plus the signal's number. Where SIGXFSZ
    // is 25, as on x86 Linux, the expected output is "153" and a newline.
    EXPECT_EQ(ran.out, std::to_string(128 + SIGXFSZ) + "\n");
    // The bytes up to the limit are still written, so the file ends at exactly 1,048,576 bytes.
    EXPECT_EQ(fs::file_size(big), 1u << 20);
    fs::remove(big);
}

TEST(GradeJson, ReadsTheExplorersReport) {
    JsonValue report;
    std::string error;
    // The raw string hands the backslashes to ParseJson() untouched, so the escapes are decoded by
    // the parser and not by the C++ compiler.
    ASSERT_TRUE(ParseJson(R"({"found": true, "failure": "end check", "runs": 8,
        "message": "left: #1 \"guest\"\u0021 \u00e9", "strategies": [{"depth": 0}, {}],
        "coverage": {"every_schedule": false}, "none": null})",
                          &report, &error))
        << error;
    EXPECT_TRUE(report.Flag("found"));
    EXPECT_EQ(report.Text("failure"), "end check");
    EXPECT_EQ(report.Integer("runs"), 8);
    EXPECT_EQ(report.Text("message"), "left: #1 \"guest\"! \xc3\xa9");
    EXPECT_EQ(report.Member("strategies").items.size(), 2u);
    EXPECT_FALSE(report.Member("coverage").Flag("every_schedule"));
    // A member that is not there gives the caller's fallback, here 7.
    EXPECT_EQ(report.Integer("absent", 7), 7);
}

// Each text breaks one rule: nothing at all, an object left open, a missing colon, a trailing
// comma, an open string, a second value after the first, a cut-off word, an unknown escape.
// Refusal must also leave a message in error.
TEST(GradeJson, RefusesWhatIsNotOneValue) {
    for (const char *bad :
         {"", "{", "{\"a\" 1}", "[1,]", "\"open", "{} {}", "tru", "{\"a\": \"\\q\"}"}) {
        JsonValue value;
        std::string error;
        EXPECT_FALSE(ParseJson(bad, &value, &error)) << bad;
        EXPECT_NE(error, "") << bad;
    }
}

TEST(GradeChecks, ABadLineIsNamedByItsNumber) {
    std::string path = Scratch("grade_test_checks");
    std::ofstream(path)
        << "# a comment\n\nruns\tit runs\trun\nsearch\tit holds\tsearch --bounded 2\n";
    std::vector<Check> checks;
    EXPECT_EQ(LoadChecks(path, &checks),
              path + ":4: expected NAME<tab>WHAT<tab>run, or NAME<tab>WHAT<tab>explore ARGUMENTS");
    std::ofstream(path) << "runs\tit runs\trun\nsearch\tit holds\texplore --bounded 2 --runs 10\n";
    // Emptied so that the count below covers the second load alone, whatever the first one left
    // behind.
    checks.clear();
    EXPECT_EQ(LoadChecks(path, &checks), "");
    ASSERT_EQ(checks.size(), 2u);
    EXPECT_EQ(checks[1].how,
              (std::vector<std::string>{"explore", "--bounded", "2", "--runs", "10"}));
    fs::remove(path);
}

// The class, but the student whose program loops: each of its checks waits
// out a limit of real time, which the whole class's grading shows.
const char *const Graded[] = {"ada", "ben", "cleo", "dev", "eve", "gus", "hana", "ivo"};

// An empty check means that only the verdict is compared. said need only occur somewhere within
// the message, while the other fields must match exactly.
struct Expected {
    const char *student, *verdict, *check, *failure, *said;
};

const Expected Verdicts[] = {
    {"ada", "pass", "", "", ""},
    {"ben", "fail", "schedules", "end check", "left: #1 \"guest\""},
    {"cleo", "fail", "schedules", "deadlock", "waits for lock \"account 1\", held by #2"},
    {"dev", "fail", "schedules", "end check", "every visitor counted"},
    {"eve", "does not compile", "", "", ""},
    {"gus", "fail", "runs", "crash", "SIGSEGV"},
    {"hana", "fail", "runs", "output limit", "printed more than"},
    {"ivo", "fail", "runs", "crash", "more than 16,384 threads at once"},
};

// Every test gets its own copy of the students' folders under root, so a test may change the
// class, as the primitives' test does, without touching the source tree.
class GradeClass : public ::testing::Test {
  protected:
    fs::path root = fs::temp_directory_path() / ("grade_test." + std::to_string(getpid()));

    void SetUp() override {
        // root depends only on the process id, so tests run in one process share it; clearing it
        // first also removes what an interrupted run left.
        fs::remove_all(root);
        fs::create_directories(root / "class");
        for (const char *student : Graded)
            fs::copy(fs::path(CLASS_DIR) / student, root / "class" / student,
                     fs::copy_options::recursive);
    }
    void TearDown() override { fs::remove_all(root); }

    // Returns the raw status from std::system(), so 0 means that the grader exited with 0, but
    // another value is not its exit code. The shell splits options into words. The log lies beside
    // the results folder, not in it, as first.log beside first.
    int Grade(const std::string &out, const std::string &options = "") {
        std::string command = std::string(GRADE_EXE) + " " + (root / "class").string() + " --out " +
                              (root / out).string() + " --jobs 2 " + options + " > " +
                              (root / out).string() + ".log 2>&1";
        return std::system(command.c_str());
    }

    // ExpectVerdict() holds a student's JSON file to what is expected: the
    // verdict, and the first check that did not pass, its failure's kind
    // and words of its message.
    static void ExpectVerdict(const fs::path &results, const Expected &e) {
        SCOPED_TRACE(e.student);
        JsonValue student;
        std::string error;
        ASSERT_TRUE(ParseJson(Read(results / (std::string(e.student) + ".json")), &student, &error))
            << error;
        EXPECT_EQ(student.Text("verdict"), e.verdict);
        if (e.check[0] == '\0')
            return;
        // Points into student's items, so it is good only as long as student lives.
        const JsonValue *failed = nullptr;
        for (const JsonValue &check : student.Member("checks").items)
            if (failed == nullptr && check.Text("outcome") != "pass")
                failed = &check;
        ASSERT_NE(failed, nullptr);
        EXPECT_EQ(failed->Text("name"), e.check);
        EXPECT_EQ(failed->Text("failure"), e.failure);
        EXPECT_NE(failed->Text("message").find(e.said), std::string::npos)
            << failed->Text("message");
        // Every counterexample is drawn, but for a run that printed without end.
        if (std::string(e.failure) != "output limit") {
            EXPECT_NE(failed->Text("timeline"), "");
        }
    }
};

TEST_F(GradeClass, EachVerdictAndTheSameAgain) {
    ASSERT_EQ(Grade("first"), 0) << Read(root / "first.log");
    for (const Expected &e : Verdicts)
        ExpectVerdict(root / "first", e);
    JsonValue eve;
    ASSERT_TRUE(ParseJson(Read(root / "first" / "eve.json"), &eve, nullptr));
    EXPECT_NE(eve.Member("build").Text("messages").find("eve/queue.cc:14:"), std::string::npos);

    // The deadlock's timeline is beside its schedule, and its replay
    // command, run from the results folder, fails the same way.
    JsonValue cleo;
    ASSERT_TRUE(ParseJson(Read(root / "first" / "cleo.json"), &cleo, nullptr));
    // The second check in the report's order; at() throws if there are fewer, rather than reading
    // past the end.
    const JsonValue &schedules = cleo.Member("checks").items.at(1);
    EXPECT_NE(Read(root / "first" / schedules.Text("timeline")).find("<html"), std::string::npos);
    std::string replay = "cd " + (root / "first").string() + " && " + schedules.Text("replay") +
                         " > replay.out 2> replay.err";
    // std::system() gives a wait status, from which WEXITSTATUS takes the exit code: the replay
    // must exit with 1.
    EXPECT_EQ(WEXITSTATUS(std::system(replay.c_str())), 1);
    EXPECT_NE(Read(root / "first" / "replay.err").find("deadlock: "), std::string::npos);
    EXPECT_NE(Read(root / "first" / "index.html").find("cleo/schedules.html"), std::string::npos);

    ASSERT_EQ(Grade("second"), 0) << Read(root / "second.log");
    for (const char *student : Graded) {
        std::string file = std::string(student) + ".json";
        // The reports must match byte for byte, so anything that varies between runs, such as a
        // measured time or the results folder's name, would fail here.
        EXPECT_EQ(Read(root / "first" / file), Read(root / "second" / file)) << student;
    }
}

#ifdef GRADES_PRIMITIVES
// The locks assignment's students, and one whose files are the kernel's
// own, graded by a few of the assignment's checks: each broken one fails
// the check of its fault first.
const Expected PrimitiveVerdicts[] = {
    {"pat", "pass", "", "", ""},
    {"jade", "fail", "mutual_exclusion", "assertion", "without making the caller holder"},
    {"kai", "fail", "signal_wakes_one", "end check", "one Signal woke exactly one waiter"},
    {"lena", "fail", "wait_releases", "end check", "left: #1 \"waiter\""},
    {"milo", "fail", "release_by_holder_only", "assertion", "which it does not hold"},
    {"nora", "fail", "broadcast_wakes_all", "end check", "End check failed"},
    {"owen", "fail", "alarm_not_early", "assertion", "before its time"},
};

// Whole names from the first column of checks.tsv. Their order here does not matter, since the
// chosen lines keep that file's order.
const char *const PrimitiveChecks[] = {"mutual_exclusion",       "wait_releases",
                                       "signal_wakes_one",       "broadcast_wakes_all",
                                       "release_by_holder_only", "alarm_not_early"};

TEST_F(GradeClass, EachPrimitivesVerdictByTheTeachersChecks) {
    // Replaces the class that SetUp() copied, so that only the primitives' students are graded.
    fs::remove_all(root / "class");
    fs::create_directories(root / "class" / "pat");
    for (const char *file : {"lock.cc", "condition.cc"})
        fs::copy(fs::path(TREE_DIR) / "threads" / file, root / "class" / "pat" / file);
    for (const Expected &e : PrimitiveVerdicts)
        if (std::string(e.student) != "pat")
            fs::copy(fs::path(CLASS_DIR) / e.student, root / "class" / e.student,
                     fs::copy_options::recursive);
    // The teacher's own folder of checks: the programs' as they are, and
    // a few lines of the assignment's.
    fs::create_directories(root / "checks");
    fs::copy(fs::path(TREE_DIR) / "tools/grade/checks/programs.tsv", root / "checks");
    std::ofstream chosen(root / "checks" / "primitives.tsv");
    std::istringstream lines(Read(fs::path(TREE_DIR) / "assignments/locks/checks/checks.tsv"));
    // The tab after the name makes the match cover the whole first column, so a longer name that
    // merely begins the same way is not taken.
    for (std::string line; std::getline(lines, line);)
        for (const char *name : PrimitiveChecks)
            if (line.rfind(std::string(name) + "\t", 0) == 0)
                chosen << line << "\n";
    // Closing flushes the lines to disk before the grader, a separate process, reads them.
    chosen.close();
    ASSERT_EQ(Grade("first", "--checks " + (root / "checks").string()), 0)
        << Read(root / "first.log");
    for (const Expected &e : PrimitiveVerdicts)
        ExpectVerdict(root / "first", e);
}
#endif

} // namespace
