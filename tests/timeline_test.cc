// timeline_test.cc -- bobbin-timeline end to end: its page in a real
// browser and its trace-event file, both checked against what the menu
// program itself traces for the same seed and choice.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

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
    Scratch() {
        char name[] = "/tmp/bobbin-timeline-XXXXXX";
        dir = mkdtemp(name) ? name : "";
    }
    ~Scratch() { RunCommand({"rm", "-rf", dir}); }
    std::string Path(const std::string &file) const { return dir + "/" + file; }

  private:
    std::string dir;
};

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
    std::vector<std::string> labels{"#0 main"};
    std::vector<std::string> lines;
};

// AfterMenu() is the run's own output: after the menu, before the ending.
std::string AfterMenu(const Outcome &run) {
    harness::RunEnding ending = harness::FindEnding(run.out);
    size_t menu = std::string(harness::Menu).size();
    if (!ending.found || ending.start < menu)
        return "";
    return run.out.substr(menu, ending.start - menu);
}

Traced FromMenuProgram(std::vector<std::string> args, const std::string &choice) {
    Traced traced;
    args.push_back("-d");
    std::vector<std::string> threads = args, events = args;
    threads.push_back("t");
    events.push_back("p");

    Outcome run = RunProgram(threads, choice + "\n");
    static const std::regex forking("Forking thread \"([^\"]*)\"");
    std::string out = AfterMenu(run);
    int n = 1;
    for (std::sregex_iterator m(out.begin(), out.end(), forking), end; m != end; ++m)
        traced.labels.push_back("#" + std::to_string(n++) + " " + (*m)[1].str());

    // Only whole lines: the consumers of choice 1 print characters with no
    // newline, and trace nothing.
    std::istringstream lines(AfterMenu(RunProgram(events, choice + "\n")));
    std::string line;
    while (std::getline(lines, line))
        if (!lines.eof())
            traced.lines.push_back(line);
    return traced;
}

// Timeline() runs bobbin-timeline with args and expects it to succeed.
void Timeline(const std::vector<std::string> &args) {
    std::vector<std::string> command{BOBBIN_TIMELINE_EXE};
    command.insert(command.end(), args.begin(), args.end());
    Outcome run = RunCommand(command);
    ASSERT_TRUE(run.exitedWith(0)) << run.describe();
    EXPECT_EQ(run.err, "");
}

// Browser() is the Chromium found in PATH, or "" when there is none.
std::string Browser() {
    const char *path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        for (const char *name : {"chromium", "chromium-browser"}) {
            std::string candidate = dir + "/" + name;
            if (access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
    return "";
}

// Rendered() is the page's document as the browser holds it once the page
// has loaded and its script has run.
std::string Rendered(const std::string &browser, const std::string &page,
                     const Scratch &scratch) {
    std::vector<std::string> command{"timeout", "120", browser, "--headless", "--disable-gpu",
                                     "--no-first-run", "--disable-background-networking",
                                     "--disable-component-update", "--disable-sync",
                                     "--disable-dev-shm-usage",
                                     "--user-data-dir=" + scratch.Path("profile")};
    if (geteuid() == 0)
        command.push_back("--no-sandbox"); // the browser refuses root otherwise
    command.push_back("--dump-dom");
    command.push_back("file://" + page);
    Outcome run = RunCommand(command);
    EXPECT_TRUE(run.exitedWith(0)) << run.describe();
    return run.out;
}

// Unescape() undoes the escapes of a serialised attribute or text.
std::string Unescape(std::string text) {
    static const std::pair<const char *, const char *> entities[] = {
        {"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&nbsp;", "\xc2\xa0"}, {"&amp;", "&"}};
    for (const auto &entity : entities)
        for (size_t at; (at = text.find(entity.first)) != std::string::npos;)
            text.replace(at, std::string(entity.first).size(), entity.second);
    return text;
}

std::vector<std::string> All(const std::string &text, const std::regex &pattern) {
    std::vector<std::string> found;
    for (std::sregex_iterator m(text.begin(), text.end(), pattern), end; m != end; ++m)
        found.push_back(Unescape((*m)[1].str()));
    return found;
}

struct Case {
    const char *label;
    std::vector<std::string> options;
    const char *choice;
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.label; }

// The largest runs (all 36 threads of the bridge, a whole elevator run)
// and one of each other choice.
const Case cases[] = {{"bridge", {"-rs", "7"}, "4"},
                      {"elevator", {"-rs", "3"}, "2"},
                      {"water", {"-rs", "7"}, "3"},
                      {"producers_without_timer", {}, "1"}};

class TimelinePage : public ::testing::TestWithParam<Case> {};

TEST_P(TimelinePage, DrawsEveryThreadAndEveryTracedLineInABrowser) {
    std::string browser = Browser();
    if (browser.empty())
        GTEST_SKIP() << "no Chromium in PATH (Debian: apt-get install chromium): "
                        "the page is not checked in a browser";
    const Case &c = GetParam();
    Scratch scratch;
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {c.choice, "-o", scratch.Path("run.html")});
    Timeline(args);
    Traced traced = FromMenuProgram(c.options, c.choice);
    ASSERT_GT(traced.labels.size(), 1u);

    std::string dom = Rendered(browser, scratch.Path("run.html"), scratch);
    EXPECT_NE(dom.find("<html lang=\"en\" data-rendered=\"yes\">"), std::string::npos)
        << dom.substr(0, 400);
    EXPECT_EQ(dom.find("data-script-error=\""), std::string::npos) << dom.substr(0, 400);
    EXPECT_EQ(All(dom, std::regex("class=\"lane-label\"[^>]*>([^<]*)<")), traced.labels);
    EXPECT_EQ(All(dom, std::regex("<g class=\"lane\" data-thread=\"([0-9]+)\"")).size(),
              traced.labels.size());
    // Mark k (as numbered on the page) shows the k-th traced line.
    static const std::regex mark("class=\"mark demo\" data-event=\"([0-9]+)\"[^>]*data-line=\"([^\"]*)\"");
    std::map<int, std::string> marks;
    for (std::sregex_iterator m(dom.begin(), dom.end(), mark), end; m != end; ++m)
        marks[std::stoi((*m)[1])] = Unescape((*m)[2]);
    std::vector<std::string> lines;
    for (const auto &numbered : marks)
        lines.push_back(std::to_string(numbered.first) + " " + numbered.second);
    std::vector<std::string> expected;
    for (size_t k = 0; k < traced.lines.size(); k++)
        expected.push_back(std::to_string(k + 1) + " " + traced.lines[k]);
    EXPECT_EQ(lines, expected);
}

INSTANTIATE_TEST_SUITE_P(Runs, TimelinePage, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             return info.param.label;
                         });

// JsonChecker reads a whole JSON text and says whether it is well formed
// (numbers and the three literals are only roughly checked).
class JsonChecker {
  public:
    explicit JsonChecker(const std::string &text) : s(text) {}
    bool Valid() {
        bool valid = Value();
        Blank();
        return valid && at == s.size();
    }

  private:
    void Blank() {
        while (at < s.size() && std::isspace(static_cast<unsigned char>(s[at])))
            at++;
    }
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
        while (at < s.size() && s[at] != '"') {
            if (static_cast<unsigned char>(s[at]) < 0x20)
                return false;
            at += s[at] == '\\' ? 2 : 1;
        }
        return Eat('"');
    }
    bool Value() {
        Blank();
        if (at < s.size() && s[at] == '"')
            return String();
        if (Eat('{'))
            return Members('}', true);
        if (Eat('['))
            return Members(']', false);
        size_t start = at;
        while (at < s.size() && std::strchr("-+.eE0123456789truefalsn", s[at]) != nullptr)
            at++;
        return at > start;
    }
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

    const std::string &s;
    size_t at = 0;
};

TEST(TimelineTraceFile, HasATrackPerThreadAndAnInstantPerTracedLine) {
    Scratch scratch;
    Timeline({"-rs", "7", "4", "-o", scratch.Path("run.json"), "-f", "json"});
    std::string json = Slurp(scratch.Path("run.json"));
    EXPECT_TRUE(JsonChecker(json).Valid()) << json.substr(0, 400);
    Traced traced = FromMenuProgram({"-rs", "7"}, "4");
    EXPECT_EQ(All(json, std::regex("\"name\":\"thread_name\",\"args\":\\{\"name\":\"(#[^\"]*)\"")),
              traced.labels);
    EXPECT_EQ(All(json, std::regex("\"name\":\"([^\"]*)\",\"cat\":\"simulation\"")), traced.lines);
}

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

INSTANTIATE_TEST_SUITE_P(
    Cases, TimelineFailure,
    ::testing::Values(
        Failure{"no_such_directory", {"4", "-o", "/nonexistent/run.html"}, 1,
                "bobbin-timeline: cannot write /nonexistent/run.html: No such file or directory"},
        // The file opens; the writing at the end of the run fails.
        Failure{"full_device", {"-rs", "7", "4", "-o", "/dev/full"}, 1,
                "bobbin-timeline: cannot write /dev/full: No space left on device"},
        Failure{"no_choice", {"-o", "x.html"}, 2, "no choice given"},
        Failure{"choice_out_of_range", {"5", "-o", "x.html"}, 2, "unexpected 5"},
        Failure{"no_output", {"4"}, 2, "no output file given"},
        Failure{"unknown_format", {"4", "-o", "x", "-f", "svg"}, 2, "html or json, not svg"},
        Failure{"trailing_seed_option", {"4", "-o", "x.html", "-rs"}, 2, "-rs needs a seed"}),
    [](const ::testing::TestParamInfo<Failure> &info) { return info.param.label; });

} // namespace
