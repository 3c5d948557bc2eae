// replay_test.cc -- schedule files: what is refused and where, and one file
// replayed by every tool that takes one (a program's own executable, the
// explorer, the timeline) as the same run, with the story the explorer
// tells of it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness.h"
#include "threads/replay.h"

using bobbin::ParseScheduleFile;
using bobbin::ReadScheduleFile;
using bobbin::ScheduleFile;
using harness::Outcome;
using harness::RunCommand;

namespace {

// Scratch is a fresh directory for one test's files.
class Scratch {
  public:
    Scratch() {
        char name[] = "/tmp/bobbin-replay-XXXXXX";
        dir = mkdtemp(name) ? name : "";
    }
    ~Scratch() { RunCommand({"rm", "-rf", dir}); }
    std::string Write(const std::string &file, const std::string &text) const {
        std::string path = dir + "/" + file;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::string Path(const std::string &file) const { return dir + "/" + file; }

  private:
    std::string dir;
};

// ---------------------------------------------------------------- parsing

TEST(ScheduleFile, RefusesWhatIsNotOneNamingTheLine) {
    struct Case {
        const char *text;
        const char *complaint; // the start of the error
    };
    const Case cases[] = {
        {"program\nschedule seed 1: 5\n", "line 1: a program line names one program"},
        {"program a b\nschedule seed 1: 5\n", "line 1: a program line names one program"},
        {"program a\nfrobnicate 3\n", "line 2: expected \"program NAME\""},
        {"program a\nschedule seed 1: 0\n", "line 2: \"0\" is not a tick"},
        {"program a\nschedule seed 1: -5\n", "line 2: \"-5\" is not a tick"},
        {"program a\nschedule seed 1: 9 5\n", "line 2: the ticks must rise"},
        {"program a\nschedule seed 1: 9 9\n", "line 2: the ticks must rise"},
        {"program a\nschedule seed 70000: 5\n", "line 2: a schedule reads"},
        {"program a\nprogram b\nschedule seed 1: 5\n", "line 2: a second program line"},
        {"program a\nschedule seed 1: 5\nschedule seed 1: 6\n", "line 3: a second schedule line"},
        {"program a\noptions -d p\noptions -d t\nschedule seed 1: 5\n",
         "line 3: a second options line"},
        {"program a\noptions -rs 3\nschedule seed 1: 5\n", "line 2: -rs has no place"},
        {"program a\noptions -d p -rs 3\nschedule seed 1: 5\n", "line 2: -rs has no place"},
        {"program a\noptions -x\nschedule seed 1: 5\n", "line 2: unknown option \"-x\""},
        {"program a\noptions -d\nschedule seed 1: 5\n", "line 2: -d needs its flags"},
        {"program a\noptions -d p -d t\nschedule seed 1: 5\n", "line 2: -d given twice"},
        {"program a\n", "no schedule line"},
        {"# only a comment\nschedule seed 1: 5\n", "no program line"},
    };
    for (const Case &c : cases) {
        ScheduleFile read;
        std::string error;
        EXPECT_FALSE(ParseScheduleFile(c.text, &read, &error)) << c.text;
        EXPECT_EQ(error.rfind(c.complaint, 0), 0u) << c.text << "gave: " << error;
    }

    // Blank lines, comments and blanks around words are no lines at all.
    ScheduleFile read;
    std::string error;
    ASSERT_TRUE(ParseScheduleFile("# made by hand\n\n  program  raffle \n \t\noptions -d p\n"
                                  "schedule seed 7: 130 250\n",
                                  &read, &error))
        << error;
    EXPECT_EQ(read.program, "raffle");
    EXPECT_EQ(read.flags, (std::vector<std::string>{"-d", "p"}));
    EXPECT_EQ(read.schedule, (bobbin::Schedule{7, {130, 250}}));
}

TEST(ScheduleFile, IsReadOnlyFromARegularFileOfAFewLines) {
    Scratch scratch;
    ScheduleFile read;
    std::string error;
    EXPECT_FALSE(ReadScheduleFile(scratch.Path("missing"), &read, &error));
    EXPECT_NE(error.find("cannot read the schedule file"), std::string::npos) << error;

    // A FIFO with no writer would hold a blocking open for good; a device
    // like /dev/zero never ends.
    std::string fifo = scratch.Path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(ReadScheduleFile(fifo, &read, &error));
    EXPECT_EQ(error, fifo + ": a pipe with nothing written to it");
    EXPECT_FALSE(ReadScheduleFile("/dev/zero", &read, &error));
    EXPECT_EQ(error, "/dev/zero: a device, not a schedule file");
    EXPECT_FALSE(ReadScheduleFile(scratch.Path(""), &read, &error));
    EXPECT_EQ(error, scratch.Path("") + ": a directory, not a schedule file");

    std::string valid = "program a\nschedule seed 1: 5\n";
    std::string padding(bobbin::MaxScheduleFileBytes, '#');
    EXPECT_FALSE(ReadScheduleFile(scratch.Write("long", valid + padding), &read, &error));
    EXPECT_NE(error.find("longer than"), std::string::npos) << error;
    EXPECT_TRUE(ReadScheduleFile(scratch.Write("short", valid + "#\n"), &read, &error)) << error;
}

// A pipe with a writer, as a shell's "<(cat FILE)" gives, is read to its end.
TEST(ScheduleFile, IsReadFromAPipeItsWriterFills) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::string path = "/dev/fd/" + std::to_string(ends[0]);
    std::string text = "program a\nschedule seed 1: 5 9\n";
    ASSERT_EQ(write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(ends[1]);
    ScheduleFile read;
    std::string error;
    EXPECT_TRUE(ReadScheduleFile(path, &read, &error)) << error;
    EXPECT_EQ(read.schedule, (bobbin::Schedule{1, {5, 9}}));
    close(ends[0]);
}

#ifdef BOBBIN_PROGRAMS_DIR

// ---------------------------------------------------------------- every tool

const std::string programs = BOBBIN_PROGRAMS_DIR;

Outcome Program(const std::string &name, const std::vector<std::string> &args) {
    std::vector<std::string> command{programs + "/" + name};
    command.insert(command.end(), args.begin(), args.end());
    return RunCommand(command);
}

Outcome Explorer(const std::vector<std::string> &args) {
    std::vector<std::string> command{BOBBIN_EXPLORE_EXE};
    command.insert(command.end(), args.begin(), args.end());
    return RunCommand(command);
}

// Unquote() reads a JSON string's body as the timeline writes it.
std::string Unquote(const std::string &body) {
    std::string text;
    for (size_t i = 0; i < body.size(); i++) {
        if (body[i] != '\\' || i + 1 == body.size()) {
            text += body[i];
            continue;
        }
        char c = body[++i];
        if (c == 'n')
            text += '\n';
        else if (c == 't')
            text += '\t';
        else if (c == 'u' && i + 4 < body.size())
            text += static_cast<char>(std::stoi(body.substr(i + 1, 4), nullptr, 16)), i += 4;
        else
            text += c;
    }
    return text;
}

// Drawn is what the timeline's trace-event file shows of a run's output:
// the pieces printed, in order, and the traced lines, in order.
struct Drawn {
    std::string printed;
    std::vector<std::string> traced;
};

Drawn Timeline(const std::string &schedule, const Scratch &scratch) {
    std::string path = scratch.Path("run.json");
    Outcome drawn =
        RunCommand({BOBBIN_TIMELINE_EXE, "--schedule", schedule, "-o", path, "-f", "json"});
    EXPECT_TRUE(drawn.exitedWith(0)) << drawn.describe() << drawn.err;
    std::ifstream in(path);
    std::stringstream json;
    json << in.rdbuf();
    std::string text = json.str();
    static const std::regex instant(
        R"re(\{"ph":"i","pid":\d+,"tid":\d+,"name":"((?:[^"\\]|\\.)*)","cat":"(printed|simulation)")re");
    Drawn seen;
    for (std::sregex_iterator m(text.begin(), text.end(), instant), end; m != end; ++m) {
        if ((*m)[2] == "printed")
            seen.printed += Unquote((*m)[1]);
        else
            seen.traced.push_back(Unquote((*m)[1]));
    }
    return seen;
}

// WithoutTraced() is out without the traced lines, each taken once and in
// order; *found counts those it took.
std::string WithoutTraced(const std::string &out, const std::vector<std::string> &traced,
                          size_t *found) {
    std::istringstream lines(out);
    std::string rest;
    *found = 0;
    for (std::string line; std::getline(lines, line);) {
        if (*found < traced.size() && line == traced[*found])
            ++*found;
        else
            rest += line + "\n";
    }
    return rest;
}

// One file replayed by a program's own executable, by the explorer and by
// the timeline prints one run. The raffle's tickets are the data seed's
// draws and its -d p traces are in its output, so a tool that drops either
// prints another run; seed 7 is neither the C library's 0 nor its 1. (The
// thread traces of -d t print code addresses, which differ from process to
// process.)
TEST(ScheduleTools, ReplayOneFileAsOneRun) {
    struct Case {
        const char *program;
        const char *options; // the file's options line, or ""
        const char *schedule;
        int status;
    };
    const Case cases[] = {
        {"raffle", "options -d p\n", "seed 7: 130", 0},
        {"raffle", "", "seed 7: 130 250", 0},
        {"raffle", "options -d p\n", "seed 42: none", 0},
        {"counter_broken", "options -d p\n", "seed 0: 80", 1},
    };
    Scratch scratch;
    for (const Case &c : cases) {
        std::string text = std::string("program ") + c.program + "\n" + c.options + "schedule " +
                           c.schedule + "\n";
        std::string file = scratch.Write("run.schedule", text);
        Outcome own = Program(c.program, {"--schedule", file});
        Outcome replayed = Explorer({"--replay", file});
        EXPECT_TRUE(own.exitedWith(c.status)) << text << own.describe() << own.err;
        EXPECT_EQ(own.out, replayed.out) << text;
        EXPECT_GT(own.out.size(), 300u) << text;

        Drawn drawn = Timeline(file, scratch);
        size_t found = 0;
        std::string printed = WithoutTraced(own.out, drawn.traced, &found);
        EXPECT_EQ(drawn.printed, printed) << text;
        EXPECT_EQ(found,
                  std::string(c.options).find('p') != std::string::npos ? drawn.traced.size() : 0u)
            << text;
    }

    // The same preemptions under the data seed 1 draw other tickets.
    std::string seeded = scratch.Write("7", "program raffle\nschedule seed 7: 130\n");
    std::string first = scratch.Write("1", "program raffle\nschedule seed 1: 130\n");
    EXPECT_NE(Program("raffle", {"--schedule", seeded}).out,
              Program("raffle", {"--schedule", first}).out);
}

// A file that cannot be replayed as it says is refused by every tool, with
// status 2 and a message saying why; nothing runs.
TEST(ScheduleTools, RefuseAFileTheyCannotReplayAsItSays) {
    Scratch scratch;
    std::string raffle = scratch.Write("raffle", "program raffle\nschedule seed 7: 130\n");
    std::string timed =
        scratch.Write("timed", "program raffle\noptions -rs 3\nschedule seed 7: 130\n");
    std::string json = scratch.Path("run.json");
    struct Case {
        Outcome run;
        const char *complaint;
    };
    Case cases[] = {
        {Program("counter", {"--schedule", raffle}),
         "a schedule of the program \"raffle\", not of \"counter\""},
        {Program("counter", {"--schedule"}), "--schedule needs a schedule file"},
        {Program("raffle", {"--schedule", raffle, "-d", "p"}), "no -d beside --schedule"},
        {Program("raffle", {"-rs", "3", "--schedule", raffle}), "no -rs beside --schedule"},
        {Program("raffle", {"--schedule", raffle, "--schedule", raffle}),
         "one --schedule at a time"},
        {Program("raffle", {"--schedule", timed}), "line 2: -rs has no place"},
        {Explorer({"--replay", timed}), "line 2: -rs has no place"},
        {Explorer({"--replay", raffle, "-d", "p"}), "--replay takes its program and options"},
        {RunCommand({BOBBIN_TIMELINE_EXE, "--schedule", timed, "-o", json}),
         "line 2: -rs has no place"},
    };
    for (const Case &c : cases) {
        EXPECT_TRUE(c.run.exitedWith(2)) << c.complaint << ": " << c.run.describe();
        EXPECT_NE(c.run.err.find(c.complaint), std::string::npos) << c.run.err;
        EXPECT_EQ(c.run.out, "") << c.complaint;
    }
}

// ---------------------------------------------------------------- the story

// Told() is the story the explorer tells of a schedule file's run.
std::string Told(const std::string &text, const Scratch &scratch) {
    Outcome replayed = Explorer({"--replay", scratch.Write("told.schedule", text)});
    return replayed.err;
}

TEST(ScheduleStory, TellsLocksWakeUpsAndTracedLinesAtTheirLines) {
    Scratch scratch;
    std::string raffle = Told("program raffle\nschedule seed 7: 130\n", scratch);
    for (const char *step : {
             // Taken, and given back inside a Wait, and with the waiter it wakes.
             "tick 70: #1 \"caller\" takes lock \"drum\" at programs/raffle.cc:46\n",
             "tick 70: #1 \"caller\" gives back lock \"drum\" inside Condition::Wait at "
             "programs/raffle.cc:48\n",
             "tick 200: #3 \"seller 1\" waits on lock \"drum\" at programs/raffle.cc:31\n",
             "tick 280: #2 \"seller 0\" gives back lock \"drum\" inside Condition::Wait at "
             "programs/raffle.cc:38, waking #3 \"seller 1\"\n",
             // One broadcast, every thread it wakes.
             "tick 300: #4 \"seller 2\" broadcasts on condition \"all in\" at "
             "programs/raffle.cc:36, waking #1 \"caller\", #2 \"seller 0\", #3 \"seller 1\"\n",
             "#1 \"caller\" does V on semaphore \"drawn\" at programs/raffle.cc:54, waking #4 "
             "\"seller 2\"\n",
             // The program's traces, though its options do not print them.
             "tick 280: #2 \"seller 0\" traces: Seller 0 puts ticket 871 in the drum.\n",
             "tick 130: * the timer preempted #2 \"seller 0\" inside Lock::Acquire (\"drum\") at "
             "programs/raffle.cc:31, ready: #3 #4\n",
         })
        EXPECT_NE(raffle.find(step), std::string::npos) << step << "in:\n" << raffle;

    std::string buffer = Told("program buffer_broken\nschedule seed 0: 70\n", scratch);
    for (const char *step : {
             "tick 70: * the timer preempted #2 \"consumer 0\" as it starts, forked at "
             "programs/buffer_broken.cc:83",
             "#1 \"producer\" signals condition \"not empty\" at programs/buffer_broken.cc:37, "
             "waking #3 \"consumer 1\"\n",
         })
        EXPECT_NE(buffer.find(step), std::string::npos) << step << "in:\n" << buffer;
}

// Every point a search preempted at is counted under the one line of the
// program it stands at, a thread's start under the line that forked it.
TEST(ScheduleStory, CountsEveryPreemptionUnderALineOfTheProgram) {
    for (const char *program : {"buffer_broken", "barber_broken", "raffle"}) {
        Outcome search = Explorer({program, "--no-timer-check", "--jobs", "2", "--json"});
        std::smatch lines;
        ASSERT_TRUE(std::regex_search(search.out, lines,
                                      std::regex("\"preemptions_by_line\": \\{([^}]*)\\}")))
            << search.out;
        std::string counted = lines[1];
        static const std::regex key("\"([^\"]*)\": [0-9]+");
        int keys = 0;
        for (std::sregex_iterator m(counted.begin(), counted.end(), key), end; m != end; ++m) {
            keys++;
            EXPECT_TRUE(
                std::regex_match((*m)[1].str(), std::regex("programs/[a-z_0-9]+\\.cc:[0-9]+")))
                << program << ": " << (*m)[1];
        }
        EXPECT_GT(keys, 0) << program << ": " << counted;
    }
}

#endif

} // namespace

// A cursor says yes exactly at the schedule's ticks the run reaches, in
// order; a tick the run jumped past is passed by, not delivered late. Two
// cursors over one schedule follow their own runs.
TEST(ScheduleCursor, ComesAtTheTicksTheRunReaches) {
    bobbin::Schedule schedule{0, {30, 50, 90}};
    struct Case {
        const char *run;
        std::vector<int32_t> ticks; // asked, in turn
        std::vector<int32_t> comes; // where the timer's interrupt comes
    };
    const Case cases[] = {
        {"every tick", {10, 20, 30, 40, 50, 60, 70, 80, 90, 100}, {30, 50, 90}},
        {"an idle jump past 50", {10, 20, 30, 40, 70, 80, 90}, {30, 90}},
        {"a jump past every tick", {10, 200}, {}},
        {"ended before 90", {10, 20, 30, 40, 50}, {30, 50}},
    };
    for (const Case &c : cases) {
        bobbin::ScheduleCursor cursor(schedule), other(schedule);
        std::vector<int32_t> comes;
        for (int32_t tick : c.ticks)
            if (cursor.ComesAt(tick))
                comes.push_back(tick);
        EXPECT_EQ(comes, c.comes) << c.run;
        EXPECT_TRUE(other.ComesAt(30)) << c.run;
    }
    bobbin::ScheduleCursor driven(schedule);
    bobbin::TimerDriver driver = bobbin::DrivenBy(&driven);
    EXPECT_FALSE(driver.comesAt(driver.state, 20));
    EXPECT_TRUE(driver.comesAt(driver.state, 30));
    EXPECT_FALSE(driver.comesAt(driver.state, 30));
}
