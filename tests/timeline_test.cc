// timeline_test.cc -- bobbin-timeline end to end: its page in a real
// browser and its trace-event file, both checked against what the menu
// program itself traces and prints for the same seed and choice, and the
// page's account of who held what, what happened inside one tick and why
// the run ended.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness.h"

using harness::Outcome;
using harness::RunCommand;
using harness::RunProgram;

namespace {

// Scratch is a fresh directory for one test's files.
class Scratch {
  public:
    // mkdtemp writes the generated name over the six X's in place, so the template has to be a
    // writable array and not a string literal. The array dies with the constructor, which is why
    // the result is copied into dir.
    Scratch() {
        char name[] = "/tmp/bobbin-timeline-XXXXXX";
        dir = mkdtemp(name) ? name : "";
    }
    // The directory is removed with all it holds, which includes the browser profile that
    // Rendered() puts there, so a plain rmdir would not be enough.
    ~Scratch() { RunCommand({"rm", "-rf", dir}); }
    // An empty file name gives the directory itself with a trailing slash, which the output tests
    // pass to Entries().
    std::string Path(const std::string &file) const { return dir + "/" + file; }

  private:
    std::string dir;
};

// Reads in binary mode, so the bytes compare exactly as the tool wrote them. A file that cannot be
// opened reads as "", the same as an empty one.
std::string Slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Traced is what the menu program shows of a run: the label of each thread
// in fork order ("#0 main" first), from its thread traces, and each line
// traced under flag p.
struct Traced {
    // Main is not forked, so no trace announces it and its label is put in beforehand. With it in
    // place, a label's index in the vector is the thread's number.
    std::vector<std::string> labels{"#0 main"};
    std::vector<std::string> lines;
};

// AfterMenu() is the run's own output: after the menu, before the ending.
std::string AfterMenu(const Outcome &run) {
    // The output is taken to begin with the menu text, so its length is where the run's own output
    // starts. The test on ending.start also guards the subtraction below, which is unsigned and
    // would wrap round if the ending came before the end of the menu.
    harness::RunEnding ending = harness::FindEnding(run.out);
    size_t menu = std::string(harness::Menu).size();
    if (!ending.found || ending.start < menu)
        return "";
    return run.out.substr(menu, ending.start - menu);
}

// Runs the menu program twice with the same options and choice, once under flag t for the labels
// and once under flag p for the lines, so that thread traces do not mix with the traced lines.
// This relies on both runs taking the same course for the same seed.
Traced FromMenuProgram(std::vector<std::string> args, const std::string &choice) {
    Traced traced;
    args.push_back("-d");
    // Both copies are made after "-d" is added, so only the flag differs: {"-rs", "7"} becomes
    // {"-rs", "7", "-d", "t"} and {"-rs", "7", "-d", "p"}.
    std::vector<std::string> threads = args, events = args;
    threads.push_back("t");
    events.push_back("p");

    Outcome run = RunProgram(threads, choice + "\n");
    static const std::regex forking("Forking thread \"([^\"]*)\"");
    // The regex iterator keeps iterators into the text it searches, so the output needs a named
    // string that outlives the loop.
    std::string out = AfterMenu(run);
    // Numbering starts at 1 because 0 is main. It follows the order of the fork traces, so the
    // first "Forking thread" line becomes "#1 ...".
    int n = 1;
    for (std::sregex_iterator m(out.begin(), out.end(), forking), end; m != end; ++m)
        traced.labels.push_back("#" + std::to_string(n++) + " " + (*m)[1].str());

    // Only whole lines: the consumers of choice 1 print characters with no
    // newline, and trace nothing.
    std::istringstream lines(AfterMenu(RunProgram(events, choice + "\n")));
    std::string line;
    // getline sets eof when it meets the end of the text before a newline. Such a last piece is
    // read but not kept: "ab\ncd" yields "ab" alone, while "ab\ncd\n" yields both.
    while (std::getline(lines, line))
        if (!lines.eof())
            traced.lines.push_back(line);
    return traced;
}

// Timeline() runs bobbin-timeline with args, writing to the file after
// "-o", and expects it to succeed and to say what it wrote.
void Timeline(const std::vector<std::string> &args) {
    // The status asked for here is the tool's, not the simulated run's: the pages of a livelock
    // and of a failed end check are also made through this helper and must exit with 0.
    std::vector<std::string> command{BOBBIN_TIMELINE_EXE};
    command.insert(command.end(), args.begin(), args.end());
    Outcome run = RunCommand(command);
    // A failed ASSERT returns from this helper only, and the calling test goes on. It also
    // requires the function to return void, so the helper cannot hand back the path or the
    // outcome.
    ASSERT_TRUE(run.exitedWith(0)) << run.describe();
    std::string path;
    // The bound i + 1 keeps args[i + 1] inside the vector even if "-o" is the last argument. If
    // "-o" occurs twice, the later one is expected in the message.
    for (size_t i = 0; i + 1 < args.size(); i++)
        if (args[i] == "-o")
            path = args[i + 1];
    EXPECT_EQ(run.out, "");
    // rfind with position 0 can match only at the start, so comparing it with 0 tests for a
    // prefix. The same idiom serves the other message checks in these tests.
    EXPECT_EQ(run.err.rfind("bobbin-timeline: wrote " + path + ", the ", 0), 0u) << run.err;
}

// Browser() is the Chromium found in PATH, or "" when there is none.
std::string Browser() {
    // getenv gives null when PATH is unset, and a string stream must not be built from null. An
    // empty PATH yields no directories, hence no browser.
    const char *path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    std::string dir;
    // Directories are tried in PATH order, and "chromium" before "chromium-browser" within each,
    // so the first executable found wins.
    while (std::getline(dirs, dir, ':'))
        for (const char *name : {"chromium", "chromium-browser"}) {
            std::string candidate = dir + "/" + name;
            if (access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
    return "";
}

// Rendered() is the page's document as the browser holds it once the page
// has loaded and its script has run; fragment is what follows '#'.
std::string Rendered(const std::string &browser, const std::string &page, const Scratch &scratch,
                     const std::string &fragment = "") {
    // timeout ends a browser that hangs for 120 seconds and then exits with a status other than 0,
    // which the check below reports. The profile lies in the scratch directory, so the run neither
    // reads nor changes the user's own and is removed with the test. Shared memory is kept out of
    // /dev/shm, which is often small in containers.
    std::vector<std::string> command{"timeout",
                                     "120",
                                     browser,
                                     "--headless",
                                     "--disable-gpu",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--disable-dev-shm-usage",
                                     "--user-data-dir=" + scratch.Path("profile")};
    if (geteuid() == 0)
        command.push_back("--no-sandbox"); // the browser refuses root otherwise
    command.push_back("--dump-dom");
    command.push_back("file://" + page + (fragment.empty() ? "" : "#" + fragment));
    Outcome run = RunCommand(command);
    EXPECT_TRUE(run.exitedWith(0)) << run.describe();
    return run.out;
}

// Unescape() undoes the escapes of a serialised attribute or text.
std::string Unescape(std::string text) {
    // The ampersand comes last on purpose. Text that really read "&lt;" is serialised as
    // "&amp;lt;"; undoing "&amp;" first would turn it into "&lt;" and then into "<". A
    // non-breaking space becomes its two UTF-8 bytes.
    static const std::pair<const char *, const char *> entities[] = {
        {"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&nbsp;", "\xc2\xa0"}, {"&amp;", "&"}};
    // Each replacement is shorter than its entity, so the text shrinks with every round and the
    // search from the start comes to an end.
    for (const auto &entity : entities)
        for (size_t at; (at = text.find(entity.first)) != std::string::npos;)
            text.replace(at, std::string(entity.first).size(), entity.second);
    return text;
}

// Collects the first capture group of each match, in document order, so a pattern passed here
// needs at least one group. Callers often want only the number of matches and still capture
// something for that reason.
std::vector<std::string> All(const std::string &text, const std::regex &pattern) {
    std::vector<std::string> found;
    for (std::sregex_iterator m(text.begin(), text.end(), pattern), end; m != end; ++m)
        found.push_back(Unescape((*m)[1].str()));
    return found;
}

// The label doubles as the last part of the test's name, and GoogleTest accepts only letters,
// digits and underscores there, without duplicates.
struct Case {
    const char *label;
    std::vector<std::string> options;
    const char *choice;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a failing parameter would be printed as raw bytes.
void PrintTo(const Case &c, std::ostream *os) { *os << c.label; }

// The largest runs (all 36 threads of the bridge, a whole elevator run)
// and one of each other choice.
const Case cases[] = {{"bridge", {"-rs", "7"}, "4"},
                      {"elevator", {"-rs", "3"}, "2"},
                      {"water", {"-rs", "7"}, "3"},
                      {"producers_without_timer", {}, "1"}};

// The fixture holds no state; it exists to tie the tests below to a Case parameter.
class TimelinePage : public ::testing::TestWithParam<Case> {};

// One run is produced by two programs, and the page from the tool is held against the traces from
// the menu program. The lanes must match the forked threads, and the numbered marks must match the
// lines traced under flag p.
TEST_P(TimelinePage, DrawsEveryThreadAndEveryTracedLineInABrowser) {
    std::string browser = Browser();
    // The skip comes before anything is run, and it returns from the test body, so nothing below
    // has to handle a missing browser.
    if (browser.empty())
        GTEST_SKIP() << "no Chromium in PATH (Debian: apt-get install chromium): "
                        "the page is not checked in a browser";
    const Case &c = GetParam();
    Scratch scratch;
    // No "-d p" is added for the tool, although the page must still show each traced line. For the
    // bridge the command becomes "-rs 7 4 -o .../run.html", while FromMenuProgram() adds the flags
    // itself.
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {c.choice, "-o", scratch.Path("run.html")});
    Timeline(args);
    Traced traced = FromMenuProgram(c.options, c.choice);
    // At least one fork must have been found. Otherwise the comparison would rest on the preset
    // "#0 main" alone and say little about the lanes.
    ASSERT_GT(traced.labels.size(), 1u);

    std::string dom = Rendered(browser, scratch.Path("run.html"), scratch);
    // The match is on the literal tag, so the order of the attributes matters: another attribute
    // ahead of data-rendered would fail this even on a page that rendered.
    EXPECT_NE(dom.find("<html lang=\"en\" data-rendered=\"yes\">"), std::string::npos)
        << dom.substr(0, 400);
    EXPECT_EQ(dom.find("data-script-error=\""), std::string::npos) << dom.substr(0, 400);
    // Each lane is its thread, by the number and name the kernel traces.
    std::vector<std::string> lanes;
    // Here too the attributes must stand next to each other and in this order. Lanes are collected
    // as they occur in the document, so the comparison below also requires them to be in fork
    // order.
    static const std::regex lane(
        "class=\"lane-label\" data-thread=\"([0-9]+)\" data-name=\"([^\"]*)\"");
    for (std::sregex_iterator m(dom.begin(), dom.end(), lane), end; m != end; ++m)
        lanes.push_back("#" + (*m)[1].str() + " " + Unescape((*m)[2]));
    EXPECT_EQ(lanes, traced.labels);
    EXPECT_EQ(All(dom, std::regex("<g class=\"lane\" data-thread=\"([0-9]+)\"")).size(),
              traced.labels.size());
    // Mark k (as numbered on the page) shows the k-th traced line.
    static const std::regex mark(
        "class=\"mark demo\" data-event=\"([0-9]+)\"[^>]*data-line=\"([^\"]*)\"");
    // Keyed by the mark's number, the map puts the marks into event order wherever they stand in
    // the document.
    std::map<int, std::string> marks;
    for (std::sregex_iterator m(dom.begin(), dom.end(), mark), end; m != end; ++m)
        marks[std::stoi((*m)[1])] = Unescape((*m)[2]);
    std::vector<std::string> lines;
    // The number is kept as part of the compared text, so a gap shows up: marks 1 and 3 alone
    // would read "1 ...", "3 ..." against an expected "1 ...", "2 ...".
    for (const auto &numbered : marks)
        lines.push_back(std::to_string(numbered.first) + " " + numbered.second);
    std::vector<std::string> expected;
    // Marks are numbered from 1 and the vector from 0, hence k + 1.
    for (size_t k = 0; k < traced.lines.size(); k++)
        expected.push_back(std::to_string(k + 1) + " " + traced.lines[k]);
    EXPECT_EQ(lines, expected);
}

// The generator names each instance by its label, so one run can be picked out as
// Runs/TimelinePage.DrawsEveryThreadAndEveryTracedLineInABrowser/bridge.
INSTANTIATE_TEST_SUITE_P(Runs, TimelinePage, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             return info.param.label;
                         });

// Drawn() is the rendered page of one run of bobbin-timeline with args,
// opened at fragment; "" when there is no browser to render it.
std::string Drawn(const std::vector<std::string> &args, const Scratch &scratch,
                  const std::string &fragment = "") {
    // The browser is looked for before the tool is run, so without one the call costs nothing and
    // returns "", which callers pass to SKIP_WITHOUT_BROWSER.
    std::string browser = Browser();
    if (browser.empty())
        return "";
    std::vector<std::string> command = args;
    // The page's name is fixed, so a second call with the same Scratch writes over the first page.
    // The tests here take one Scratch for each run they draw.
    command.insert(command.end(), {"-o", scratch.Path("run.html")});
    Timeline(command);
    return Rendered(browser, scratch.Path("run.html"), scratch, fragment);
}

// This has to be a macro, because GTEST_SKIP returns from the function it stands in; inside a
// helper it would leave only the helper. The caller supplies the closing semicolon.
#define SKIP_WITHOUT_BROWSER(dom)                                                                  \
    if ((dom).empty())                                                                             \
    GTEST_SKIP() << "no Chromium in PATH: the page is not checked in a browser"

// Lane is a lane's label as the page shows it and its tip.
struct LaneText {
    std::string text, tip;
};

// The groups are the thread, the tip and the visible text up to the next tag. The tip comes before
// the text in the markup but after it in LaneText, hence group 3 ahead of group 2 in the
// initialiser.
std::map<int, LaneText> LaneTexts(const std::string &dom) {
    static const std::regex label(
        "class=\"lane-label\" data-thread=\"([0-9]+)\" data-name=\"[^\"]*\" "
        "data-tip=\"([^\"]*)\">([^<]*)<");
    std::map<int, LaneText> lanes;
    for (std::sregex_iterator m(dom.begin(), dom.end(), label), end; m != end; ++m)
        lanes[std::stoi((*m)[1])] = LaneText{Unescape((*m)[3]), Unescape((*m)[2])};
    return lanes;
}

// Many threads are forked under the same name, "forked thread", so the label has to come from the
// entry function and its argument. The producers and consumers even share CallFuncs: argument 1 is
// "producer 1" and argument 20 is "consumer 10".
TEST(TimelineStory, TellsThreadsOfOneNameApartByLabelAndEntry) {
    struct Expect {
        std::vector<std::string> run;
        int thread;
        const char *text, *tip;
    };
    const Expect expects[] = {
        {{"-rs", "3", "2"}, 1, "#1 elevator car", "#1 \"forked thread\", runs StartElevator(50)"},
        {{"-rs", "3", "2"}, 2, "#2 student 1", "#2 \"forked thread\", runs StartStudent(1)"},
        {{"-rs", "3", "2"}, 21, "#21 student 20", "#21 \"forked thread\", runs StartStudent(20)"},
        {{"1"}, 1, "#1 producer 1", "#1 \"forked thread\", runs CallFuncs(1)"},
        {{"1"}, 20, "#20 consumer 10", "#20 \"forked thread\", runs CallFuncs(20)"},
        {{"philosophers", "-rs", "2"}, 1, "#1 philosopher 0", "#1 \"philosopher 0\", runs Dine(0)"},
    };
    // Pages are cached by their arguments, since rendering is the slow part: the six expectations
    // need only three runs.
    std::map<std::vector<std::string>, std::map<int, LaneText>> pages;
    for (const Expect &e : expects) {
        if (pages.count(e.run) == 0) {
            Scratch scratch;
            std::string dom = Drawn(e.run, scratch);
            SKIP_WITHOUT_BROWSER(dom);
            pages[e.run] = LaneTexts(dom);
        }
        // Indexing creates an empty LaneText for a thread the page lacks, so a missing lane fails
        // the comparisons below with a readable message.
        const LaneText &lane = pages[e.run][e.thread];
        EXPECT_EQ(lane.text, e.text) << e.run.back() << " #" << e.thread;
        EXPECT_EQ(lane.tip, e.tip) << e.run.back() << " #" << e.thread;
    }
    // An atom is named for its kind once it has drawn it.
    Scratch scratch;
    // No skip is needed here: without a browser the loop above has already left the test.
    std::map<int, LaneText> atoms = LaneTexts(Drawn({"-rs", "7", "3"}, scratch));
    ASSERT_EQ(atoms.size(), 36u);
    // The 36 lanes are main and 35 atoms. Atoms are counted from 0 and threads from 1, so lane 1
    // must read "#1 hydrogen 0" or "#1 oxygen 0", and lane 35 ends in 34.
    for (int n = 1; n <= 35; n++)
        EXPECT_TRUE(std::regex_match(
            atoms[n].text,
            std::regex("#" + std::to_string(n) + " (hydrogen|oxygen) " + std::to_string(n - 1))))
            << atoms[n].text;
}

// PrintedPieces() is what the page shows as printed, in step order: each
// piece's thread and text.
std::vector<std::pair<int, std::string>> PrintedPieces(const std::string &dom) {
    // The thread may be negative in this pattern, unlike in the lane patterns, so a piece that
    // belongs to no lane is still collected and counted.
    static const std::regex piece(
        "<g class=\"printed\" data-thread=\"(-?[0-9]+)\" data-step=\"([0-9]+)\""
        "[^>]*data-text=\"([^\"]*)\"");
    // The map sorts the pieces by step, because their order in the document need not be the order
    // of printing. It keeps one piece for each step.
    std::map<int, std::pair<int, std::string>> bySteps;
    for (std::sregex_iterator m(dom.begin(), dom.end(), piece), end; m != end; ++m)
        bySteps[std::stoi((*m)[2])] = {std::stoi((*m)[1]), Unescape((*m)[3])};
    std::vector<std::pair<int, std::string>> pieces;
    for (const auto &step : bySteps)
        pieces.push_back(step.second);
    return pieces;
}

TEST(TimelineStory, PutsWhatTheRunPrintedOnTheLaneOfTheThreadThatPrintedIt) {
    Scratch scratch;
    std::string dom = Drawn({"1"}, scratch);
    SKIP_WITHOUT_BROWSER(dom);
    std::map<int, LaneText> lanes = LaneTexts(dom);
    std::string printed;
    for (const auto &[thread, text] : PrintedPieces(dom)) {
        // The label must have " consumer " right after the number, not just somewhere. For "#11
        // consumer 1" the '#' and two digits take three characters, so the match is at 3, which is
        // the size of "11" plus 1.
        EXPECT_EQ(lanes[thread].text.find(" consumer "), std::to_string(thread).size() + 1)
            << lanes[thread].text << " printed " << text;
        printed += text;
    }
    // Every character the consumers took, in the order the menu program
    // prints them.
    EXPECT_EQ(printed, AfterMenu(RunProgram({}, "1\n")));
    // AfterMenu() returns "" when it finds no ending, and two empty strings would compare equal.
    // The fixed size rules that out.
    EXPECT_EQ(printed.size(), 110u);

    // Under flag p the traced lines are on standard output too, and only
    // marks: nothing of them is drawn as printed.
    Scratch traced;
    std::string elevator = Drawn({"-rs", "3", "-d", "p", "2"}, traced);
    EXPECT_EQ(PrintedPieces(elevator).size(), 0u);
    // An empty or broken page would also have no printed pieces. Finding a mark shows that the
    // page was really drawn and that the zero above means something.
    EXPECT_NE(elevator.find("class=\"mark demo\""), std::string::npos);
}

// Held is one lock held on the page.
struct Held {
    int thread, from, to;
};

// Reads the holds and the waits back from the rendered page and checks them against each other, so
// it tests that the picture is consistent rather than comparing it with a second run.
TEST(TimelineStory, DrawsEachLockHeldByOneThreadAtATimeAndWaitersPointToTheHolder) {
    const std::vector<std::string> runs[] = {{"-rs", "7", "4"},
                                             {"philosophers_broken", "-rs", "2"}};
    for (const std::vector<std::string> &args : runs) {
        Scratch scratch;
        std::string dom = Drawn(args, scratch);
        SKIP_WITHOUT_BROWSER(dom);
        static const std::regex hold(
            "class=\"hold\" data-lock=\"([^\"]*)\" data-thread=\"([0-9]+)\" "
            "data-from=\"([0-9]+)\" data-to=\"([0-9]+)\"");
        std::map<std::string, std::vector<Held>> holds;
        // Holds are grouped by the data-lock value, since the rule of one holder at a time applies
        // to each lock separately; different locks may well be held at the same moment.
        for (std::sregex_iterator m(dom.begin(), dom.end(), hold), end; m != end; ++m)
            holds[Unescape((*m)[1])].push_back(
                Held{std::stoi((*m)[2]), std::stoi((*m)[3]), std::stoi((*m)[4])});
        ASSERT_FALSE(holds.empty()) << args[0];
        for (auto &[lock, held] : holds) {
            // Once the holds are sorted by their start, comparing neighbours is enough: if each
            // ends no later than the next begins, no two of them overlap.
            std::sort(held.begin(), held.end(),
                      [](const Held &a, const Held &b) { return a.from < b.from; });
            for (size_t k = 1; k < held.size(); k++)
                EXPECT_LE(held[k - 1].to, held[k].from)
                    << args[0] << ": lock " << lock << " held by #" << held[k - 1].thread
                    << " and #" << held[k].thread << " at once";
        }
        // A thread that waits for a lock names a holder that holds a lock then.
        static const std::regex waiting("class=\"span lock\"[^>]*data-from=\"([0-9]+)\" "
                                        "data-holder=\"(-?[0-9]+)\"");
        for (std::sregex_iterator m(dom.begin(), dom.end(), waiting), end; m != end; ++m) {
            int at = std::stoi((*m)[1]), holder = std::stoi((*m)[2]);
            bool holds_one = false;
            // This asks only that the named thread holds some lock at the tick where the wait
            // begins, not that it is the lock waited for. Both ends count, for the same reason as
            // above. A holder of -1 matches no hold and fails.
            for (const auto &[lock, held] : holds)
                for (const Held &h : held)
                    holds_one = holds_one || (h.thread == holder && h.from <= at && at <= h.to);
            EXPECT_TRUE(holds_one) << args[0] << ": waiter at " << at << " names #" << holder;
        }
    }
}

// Opens the page at one tick through its fragment and checks the table of steps twice: its rows
// must be consecutive, and its trace rows must agree with the marks drawn on the lanes.
TEST(TimelineStory, OpensTheStepsOfATickInTheirOrder) {
    // Seed 7's bridge does most inside tick 2240: many cars woken at once.
    Scratch scratch;
    std::string dom = Drawn({"-rs", "7", "4"}, scratch, "tick=2240");
    SKIP_WITHOUT_BROWSER(dom);
    EXPECT_EQ(dom.find("data-script-error=\""), std::string::npos);
    EXPECT_NE(dom.find("<tbody data-tick=\"2240\">"), std::string::npos);
    // The captured groups are the step, its kind, the row's class, the tick and the description.
    // The first and third cells are matched but not captured.
    static const std::regex row(
        "<tr data-step=\"([0-9]+)\" data-kind=\"([a-z]+)\" class=\"([^\"]*)\">"
        "<td>[0-9]+</td><td>([0-9]+)</td><td>[^<]*</td><td>([^<]*)</td>");
    std::vector<int> steps;
    std::vector<std::string> traced;
    for (std::sregex_iterator m(dom.begin(), dom.end(), row), end; m != end; ++m) {
        steps.push_back(std::stoi((*m)[1]));
        EXPECT_EQ((*m)[4].str(), "2240");
        if ((*m)[2] == "trace")
            traced.push_back(Unescape((*m)[5]));
        // Only the first row is examined, as soon as it has been collected, because opening the
        // page at a tick must select that tick's first step.
        if (steps.size() == 1) {
            EXPECT_NE((*m)[3].str().find("current"), std::string::npos)
                << "the first step is the current one";
        }
    }
    // This must stop the test and not merely report, since front() and back() are called on the
    // vector below and are undefined when it is empty.
    ASSERT_GE(steps.size(), 34u);
    for (size_t k = 1; k < steps.size(); k++)
        EXPECT_EQ(steps[k], steps[k - 1] + 1);
    // The traced lines among them are the marks of those steps, in order.
    static const std::regex mark(
        "class=\"mark demo\" data-event=\"[0-9]+\" data-step=\"([0-9]+)\"[^>]*"
        "data-line=\"([^\"]*)\"");
    // Here the marks are keyed by step rather than by event number, so that they can be matched to
    // the rows of the table.
    std::map<int, std::string> marks;
    for (std::sregex_iterator m(dom.begin(), dom.end(), mark), end; m != end; ++m)
        marks[std::stoi((*m)[1])] = Unescape((*m)[2]);
    std::vector<std::string> expected;
    // The rows were found to be consecutive, so every step from the first to the last belongs to
    // this tick and a range test picks exactly its marks.
    for (const auto &[step, line] : marks)
        if (step >= steps.front() && step <= steps.back())
            expected.push_back(line);
    ASSERT_FALSE(expected.empty());
    std::vector<std::string> shown; // "#23 twenty-third traces "LINE"": the line
    for (const std::string &step : traced) {
        size_t at = step.find(" traces \"");
        ASSERT_NE(at, std::string::npos) << step;
        // The searched text is 9 characters long, so the line starts at at + 9, and subtracting 10
        // also drops the closing quote. For '#2 b traces "x"', at is 4 and the size 15, which
        // gives one character from position 13: x.
        shown.push_back(step.substr(at + 9, step.size() - at - 10));
    }
    EXPECT_EQ(shown, expected);
}

// Each run ends with threads still asleep or waiting. The page must give the reason in its ending
// and list exactly those threads, each with what it waits for.
TEST(TimelineStory, SaysWhyTheRunEnded) {
    struct Expect {
        std::vector<std::string> run;
        const char *how;
        const char *left; // a pattern every thread left matches
    };
    const Expect expects[] = {
        {{"-rs", "3", "2"},
         "only the timer's interrupt was pending",
         "#[0-9]+ (elevator car: asleep on the alarm clock until tick [0-9]+|student [0-9]+: "
         "waiting on condition (waitToGoUp|waitToGoDown), floor [0-9]+|student [0-9]+: waiting "
         "on condition inElevator)"},
        {{"1"},
         "no interrupt was pending",
         "#[0-9]+ consumer [0-9]+: waiting on condition okToGet \\(a letter in the buffer\\)"},
    };
    for (const Expect &e : expects) {
        Scratch scratch;
        std::string dom = Drawn(e.run, scratch);
        SKIP_WITHOUT_BROWSER(dom);
        std::vector<std::string> how = All(dom, std::regex("<p id=\"ending-how\">([^<]*)<"));
        ASSERT_EQ(how.size(), 1u);
        EXPECT_NE(how[0].find(e.how), std::string::npos) << how[0];
        // The threads left are the lanes that never finished.
        std::vector<std::string> left = All(dom, std::regex("<li>([^<]*)</li>"));
        size_t lanes = All(dom, std::regex("<g class=\"lane\" data-thread=\"([0-9]+)\"")).size();
        size_t finished =
            All(dom, std::regex("class=\"finished\" data-tip=\"([^\"]*) finished at")).size();
        // The two counts come from different parts of the page: the list in the ending and the
        // finish marks on the lanes. A thread missing from either one breaks the equation.
        EXPECT_EQ(left.size(), lanes - finished);
        // Without this an empty list would pass the loop below, which would have nothing to match.
        EXPECT_FALSE(left.empty());
        for (const std::string &thread : left)
            EXPECT_TRUE(std::regex_match(thread, std::regex(e.left))) << thread;
        EXPECT_NE(dom.find("Machine halting!"), std::string::npos);
        EXPECT_EQ(All(dom, std::regex("id=\"end-mark\"[^>]*>([^<]*)<")).size(), 1u);
    }
}

TEST(TimelineStory, DrawsTheRunOfAScheduleFileWithItsPreemptionsAndFailure) {
    Scratch scratch;
    {
        // The inner block closes the stream, and so flushes it, before the tool opens the file.
        std::ofstream file(scratch.Path("broken.schedule"));
        file << "# two adders, preempted once\nprogram counter_broken\nschedule seed 0: 80\n";
    }
    std::string dom = Drawn({"--schedule", scratch.Path("broken.schedule")}, scratch);
    SKIP_WITHOUT_BROWSER(dom);
    EXPECT_EQ(dom.find("data-script-error=\""), std::string::npos);
    EXPECT_NE(dom.find("under the schedule seed 0: 80"), std::string::npos);
    // The schedule names the single tick 80, so exactly one preemption must be drawn, at that
    // tick.
    EXPECT_EQ(All(dom, std::regex("class=\"preempt\" data-tick=\"([0-9]+)\"")),
              std::vector<std::string>{"80"});
    EXPECT_NE(dom.find("<section id=\"ending\" data-failure=\"end check\">"), std::string::npos);
    std::vector<std::string> failed = All(dom, std::regex("<pre id=\"ending-failure\">([^<]*)<"));
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].rfind("End check failed: ", 0), 0u) << failed[0];
    std::vector<std::string> end = All(dom, std::regex("id=\"end-mark\"[^>]*>([^<]*)<"));
    ASSERT_EQ(end.size(), 1u);
    EXPECT_EQ(end[0].rfind("end check at ", 0), 0u) << end[0];
}

// JsonChecker reads a whole JSON text and says whether it is well formed
// (numbers and the three literals are only roughly checked).
class JsonChecker {
  public:
    explicit JsonChecker(const std::string &text) : s(text) {}
    // A recursive descent over the text: Value() reads one value, calling Members() for objects
    // and arrays, which calls Value() again, and all of them advance the shared position at. Only
    // blanks may follow the outermost value, so "{} x" is rejected.
    bool Valid() {
        bool valid = Value();
        Blank();
        return valid && at == s.size();
    }

  private:
    void Blank() {
        // isspace is undefined for negative values, which a plain char can hold for bytes of UTF-8
        // text, hence the cast.
        while (at < s.size() && std::isspace(static_cast<unsigned char>(s[at])))
            at++;
    }
    // Skips blanks and takes the character only if it is the one asked for. On a mismatch that
    // character is left in place, so the caller can try another alternative.
    bool Eat(char c) {
        Blank();
        if (at >= s.size() || s[at] != c)
            return false;
        at++;
        return true;
    }
    bool String() {
        if (!Eat('"'))
            return false;
        // Raw control characters are not allowed inside a JSON string. A backslash skips the
        // character after it too, so an escaped quote does not end the string. If the text ends in
        // a backslash, at may pass the end by one, which Eat() handles with its >= test.
        while (at < s.size() && s[at] != '"') {
            if (static_cast<unsigned char>(s[at]) < 0x20)
                return false;
            at += s[at] == '\\' ? 2 : 1;
        }
        return Eat('"');
    }
    bool Value() {
        Blank();
        // The quote is only looked at here, because String() takes it itself.
        if (at < s.size() && s[at] == '"')
            return String();
        if (Eat('{'))
            return Members('}', true);
        if (Eat('['))
            return Members(']', false);
        size_t start = at;
        while (at < s.size() && std::strchr("-+.eE0123456789truefalsn", s[at]) != nullptr)
            at++;
        // Something must have been read. In "[1,]" the comma calls for another value, none of the
        // accepted characters follows, and the text is rejected.
        return at > start;
    }
    // Shared by objects and arrays: named asks for a key and a colon before each value. An empty
    // container is accepted at once; otherwise each comma must be followed by another member.
    bool Members(char close, bool named) {
        if (Eat(close))
            return true;
        do {
            if (named && !(String() && Eat(':')))
                return false;
            if (!Value())
                return false;
        } while (Eat(','));
        return Eat(close);
    }

    // A reference and not a copy, so the text must outlive the checker. The caller passes a named
    // string and uses the checker within one expression.
    const std::string &s;
    size_t at = 0;
};

// The patterns below match the compact form of the file, without blanks and with the fields in a
// fixed order, so a change of layout alone would fail them. The syntax as a whole is checked
// separately by JsonChecker.
TEST(TimelineTraceFile, HasATrackPerThreadAndAnInstantPerTracedLine) {
    Scratch scratch;
    Timeline({"-rs", "7", "4", "-o", scratch.Path("run.json"), "-f", "json"});
    std::string json = Slurp(scratch.Path("run.json"));
    EXPECT_TRUE(JsonChecker(json).Valid()) << json.substr(0, 400);
    Traced traced = FromMenuProgram({"-rs", "7"}, "4");
    EXPECT_EQ(All(json, std::regex("\"name\":\"thread_name\",\"args\":\\{\"name\":\"(#[^\"]*)\"")),
              traced.labels);
    EXPECT_EQ(All(json, std::regex("\"name\":\"([^\"]*)\",\"cat\":\"simulation\"")), traced.lines);
    std::vector<std::string> how = All(json, std::regex("\"ending\":\\{\"how\":\"([^\"]*)\""));
    ASSERT_EQ(how.size(), 1u);
    EXPECT_NE(how[0].find("Every thread finished"), std::string::npos) << how[0];
    EXPECT_FALSE(All(json, std::regex("\"name\":\"(held by [^\"]*)\",\"cat\":\"lock\"")).empty());
}

// Help that was asked for belongs on standard output with status 0, and standard error stays
// empty. The list of programs must be part of it.
TEST(TimelineHelp, PrintsTheUsageAndSucceeds) {
    Outcome run = RunCommand({BOBBIN_TIMELINE_EXE, "--help"});
    EXPECT_TRUE(run.exitedWith(0)) << run.describe();
    EXPECT_EQ(run.out.rfind("usage: bobbin-timeline ", 0), 0u) << run.out;
    EXPECT_NE(run.out.find(" philosophers_broken"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
}

// ---------------------------------------------------------------- inputs, output, budget

// Entries() lists a directory's files, sorted.
std::vector<std::string> Entries(const std::string &dir) {
    // A directory that cannot be opened gives an empty list. Only "." and ".." are left out, so a
    // hidden temporary file left behind would show up in the comparisons.
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *entry = readdir(d))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.push_back(entry->d_name);
        closedir(d);
    }
    // readdir returns entries in no particular order, so they are sorted to be compared with a
    // fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// Whatever stops the tool before its page is whole leaves the file that
// was there as it was, and nothing beside it.
TEST(TimelineOutput, IsLeftAsItWasWhenTheToolStopsBeforeWriting) {
    Scratch scratch;
    std::string page = scratch.Path("run.html");
    {
        // Each stream is a temporary that closes at the end of its statement, so the text is on
        // disk before the tool starts.
        std::ofstream(page) << "the page before";
        std::ofstream(scratch.Path("bad.schedule")) << "program counter_broken\nschedule 80\n";
    }
    // Three ways to stop on the input: a schedule line without its seed, a file that does not
    // exist, and a device that has no end, where reading until the end of the file would not
    // return.
    const std::vector<std::vector<std::string>> stopped = {
        {"--schedule", scratch.Path("bad.schedule"), "-o", page},
        {"--schedule", scratch.Path("missing.schedule"), "-o", page},
        {"--schedule", "/dev/zero", "-o", page},
    };
    for (const std::vector<std::string> &args : stopped) {
        std::vector<std::string> command{BOBBIN_TIMELINE_EXE};
        command.insert(command.end(), args.begin(), args.end());
        Outcome run = RunCommand(command);
        EXPECT_TRUE(run.exitedWith(2)) << run.describe() << run.err;
        EXPECT_EQ(Slurp(page), "the page before") << args[1];
        EXPECT_EQ(Entries(scratch.Path("")),
                  (std::vector<std::string>{"bad.schedule", "run.html"}));
    }
}

// The schedule is read before its file is written over.
TEST(TimelineOutput, ASchedulesPageMayTakeTheSchedulesPlace) {
    Scratch scratch;
    std::string schedule = scratch.Path("run.schedule");
    std::ofstream(schedule) << "program counter_broken\nschedule seed 0: 80\n";
    // Mode 0640 differs from the usual results of creating a file, such as 0644 or 0600, so a
    // replacement with default permissions would be noticed.
    chmod(schedule.c_str(), 0640);
    Timeline({"--schedule", schedule, "-o", schedule});
    EXPECT_NE(Slurp(schedule).find("under the schedule seed 0: 80"), std::string::npos);
    struct stat about;
    // The structure is not filled in when stat fails, so the test must stop here before reading
    // the mode.
    ASSERT_EQ(stat(schedule.c_str(), &about), 0);
    EXPECT_EQ(about.st_mode & 0777, 0640u); // the file's own mode is kept
    EXPECT_EQ(Entries(scratch.Path("")), std::vector<std::string>{"run.schedule"});
}

// A livelock is a result of the run and not an error of the tool, so the page is still written and
// Timeline() still expects status 0.
TEST(TimelineBudget, ARunPastItsTicksIsALivelockDrawnToThere) {
    Scratch scratch;
    std::string page = scratch.Path("run.html");
    Timeline({"-rs", "7", "4", "--ticks", "500", "-o", page});
    EXPECT_NE(Slurp(page).find("data-failure=\"livelock\""), std::string::npos);
    Outcome run = RunCommand(
        {BOBBIN_TIMELINE_EXE, "-rs", "7", "4", "--ticks", "500", "-o", page, "-f", "json"});
    EXPECT_NE(run.err.find("\nlivelock: still running past tick 500, #"), std::string::npos)
        << run.err;
    // The recorded run covers 510 ticks and not 500, because it is ended once the clock has passed
    // the budget, not exactly on it.
    EXPECT_NE(run.err.find(" over 510 ticks "), std::string::npos) << run.err;
}

// Status 1 stands for output that cannot be written, and 2 for a command line or schedule that is
// refused. The message need only occur somewhere in standard error.
struct Failure {
    const char *label;
    std::vector<std::string> args;
    int status;
    const char *message;
};

void PrintTo(const Failure &f, std::ostream *os) { *os << f.label; }

class TimelineFailure : public ::testing::TestWithParam<Failure> {};

TEST_P(TimelineFailure, IsReportedWithAFailingStatus) {
    const Failure &f = GetParam();
    std::vector<std::string> command{BOBBIN_TIMELINE_EXE};
    command.insert(command.end(), f.args.begin(), f.args.end());
    Outcome run = RunCommand(command);
    EXPECT_TRUE(run.exitedWith(f.status)) << run.describe();
    EXPECT_NE(run.err.find(f.message), std::string::npos) << run.err;
}

// The labels become test names, so they must be unique and made of letters, digits and
// underscores. The last case fixes the accepted budget as 1 to 2147483647, with 0 as the value
// just below it.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimelineFailure,
    ::testing::Values(
        Failure{"no_such_directory",
                {"4", "-o", "/nonexistent/run.html"},
                1,
                "bobbin-timeline: cannot write /nonexistent/run.html: No such file or directory"},
        // The file opens; the writing at the end of the run fails.
        Failure{"full_device",
                {"-rs", "7", "4", "-o", "/dev/full"},
                1,
                "bobbin-timeline: cannot write /dev/full: No space left on device"},
        Failure{"no_choice", {"-o", "x.html"}, 2, "no choice or program given"},
        Failure{"unknown_program", {"nosuch", "-o", "x.html"}, 2, "unexpected nosuch"},
        Failure{"schedule_and_choice",
                {"--schedule", "x.schedule", "4", "-o", "x.html"},
                2,
                "--schedule takes its program and options from the file"},
        Failure{"no_schedule_file",
                {"--schedule", "/nonexistent.schedule", "-o", "/dev/null"},
                2,
                "cannot read the schedule file /nonexistent.schedule"},
        Failure{"choice_out_of_range", {"5", "-o", "x.html"}, 2, "unexpected 5"},
        Failure{"no_output", {"4"}, 2, "no output file given"},
        Failure{"unknown_format", {"4", "-o", "x", "-f", "svg"}, 2, "html or json, not svg"},
        Failure{"trailing_seed_option", {"4", "-o", "x.html", "-rs"}, 2, "-rs needs a seed"},
        Failure{"no_tick_budget",
                {"4", "-o", "x.html", "--ticks", "0"},
                2,
                "--ticks needs a number of ticks from 1 to 2147483647, not 0"}),
    [](const ::testing::TestParamInfo<Failure> &info) { return info.param.label; });

} // namespace
