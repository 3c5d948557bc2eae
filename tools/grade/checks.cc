// checks.cc -- the checks file, and a check run on a submission's tools.
#include "tools/grade/checks.h"

#include <fstream>
#include <sstream>

#include "tools/grade/jsonread.h"

namespace grade {

namespace {

std::vector<std::string> Split(const std::string &line, char by) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(line);
    while (std::getline(in, part, by))
        parts.push_back(part);
    return parts;
}

std::vector<std::string> Lines(const std::string &text) { return Split(text, '\n'); }

// Tail() is the last `count` lines of text.
std::string Tail(const std::string &text, size_t count) {
    std::vector<std::string> lines = Lines(text);
    size_t from = lines.size() > count ? lines.size() - count : 0;
    std::string tail;
    for (size_t i = from; i < lines.size(); i++)
        tail += lines[i] + "\n";
    return tail;
}

// LastLine() is the last line of text that is not empty.
std::string LastLine(const std::string &text) {
    std::vector<std::string> lines = Lines(text);
    for (size_t i = lines.size(); i-- > 0;)
        if (!lines[i].empty())
            return lines[i];
    return "";
}

// FirstLine() is the first line of text that starts with one of starts.
std::string FirstLine(const std::string &text, std::initializer_list<const char *> starts) {
    for (const std::string &line : Lines(text))
        for (const char *start : starts)
            if (line.rfind(start, 0) == 0)
                return line;
    return "";
}

// Story() is the explorer's telling of the counterexample: from its
// schedule's line to the failure's, a long one cut to its start and end.
std::string Story(const std::string &report) {
    std::vector<std::string> lines;
    for (const std::string &line : Lines(report)) {
        if (lines.empty() && line.rfind("schedule seed ", 0) != 0)
            continue;
        if (line.rfind("confirmed in a fresh process", 0) == 0 ||
            line.rfind("schedule written to", 0) == 0)
            break;
        lines.push_back(line);
    }
    constexpr size_t Head = 20, End = 80;
    std::string story;
    for (size_t i = 0; i < lines.size(); i++) {
        bool cut = lines.size() > Head + End + 1 && i >= Head && i + End < lines.size();
        if (!cut)
            story += lines[i] + "\n";
        else if (i == Head)
            story += "... (" + std::to_string(lines.size() - Head - End) +
                     " lines left out: the replay command tells them all)\n";
    }
    return story;
}

// Paths of a check's files: relative to the results folder, and whole.
struct Files {
    std::string relative, whole;
};

Files FileOf(const Grading &grading, const std::string &check, const char *ending) {
    std::string relative = grading.folder + "/" + check + ending;
    return {relative, grading.results + "/" + relative};
}

// Draw() writes the timeline page of the verdict's schedule beside it.
void Draw(const Grading &grading, Verdict *verdict) {
    Files page = FileOf(grading, verdict->name, ".html");
    Files schedule{verdict->scheduleFile, grading.results + "/" + verdict->scheduleFile};
    verdict->replay = grading.folder + "/bobbin-explore --replay " + schedule.relative;
    if (!grading.program.empty())
        verdict->replayProgram =
            grading.folder + "/" + grading.program + " --schedule " + schedule.relative;
    verdict->drawTimeline = grading.folder + "/bobbin-timeline --schedule " + schedule.relative +
                            " -o " + page.relative;
    Limits limits = CheckLimits();
    limits.seconds = 60;
    Ran ran = RunLimited({grading.built.timeline, "--schedule", schedule.whole, "-o", page.whole,
                          "--run-seconds", "2", "--run-memory", "256"},
                         "", limits);
    // A timeline that fails names what failed; the page is drawn all the same.
    if (ran.ending == Ending::Exited && ran.status <= 1)
        verdict->timelineFile = page.relative;
}

// Failed() is a run of the submission's own executable told as a failure.
void Failed(const Ran &ran, const Limits &limits, Verdict *verdict) {
    std::string said = ran.out + ran.err;
    verdict->outcome = "fail";
    verdict->detail = Tail(said, 40);
    std::string endCheck = FirstLine(said, {"End check failed"});
    std::string assertion = FirstLine(said, {"Misuse at", "Assertion failed", "ASSERT("});
    switch (ran.ending) {
    case Ending::TimeLimit:
        verdict->failure = "time limit";
        break;
    case Ending::OutputLimit:
        verdict->failure = "output limit";
        break;
    case Ending::Signalled:
        verdict->failure = assertion.empty() ? "crash" : "assertion";
        break;
    default:
        verdict->failure = endCheck.empty() ? "exit" : "end check";
        break;
    }
    std::string last = LastLine(ran.err);
    verdict->message = !endCheck.empty()    ? endCheck
                       : !assertion.empty() ? assertion + " (" + ran.Said(limits) + ")"
                       : !last.empty() && ran.ending == Ending::Signalled
                           ? ran.Said(limits) + ": " + last
                           : ran.Said(limits);
}

// Replayed() is the explorer's story of the schedule's run, for a failure
// found without it.
std::string Replayed(const Grading &grading, const std::string &schedule) {
    Limits limits = CheckLimits();
    limits.seconds = 30;
    Ran ran = RunLimited(
        {grading.built.explorer, "--replay", schedule, "--run-seconds", "2", "--run-memory", "256"},
        "", limits);
    size_t from = ran.err.find("--- bobbin-explore: the run of");
    if (from == std::string::npos)
        return "";
    std::string story = ran.err.substr(ran.err.find('\n', from) + 1);
    return Story(story);
}

Verdict RunOwn(const Check &check, const Grading &grading, Verdict verdict) {
    Limits limits = CheckLimits();
    limits.seconds = 5; // a run without -rs takes milliseconds
    Ran ran = RunLimited({grading.built.executable}, "", limits);
    if (ran.Succeeded()) {
        verdict.outcome = "pass";
        verdict.searched = "one run without -rs";
        return verdict;
    }
    Failed(ran, limits, &verdict);
    // A run that prints without end would do so again in its replay and
    // its timeline: what it printed is the whole story.
    if (ran.ending == Ending::OutputLimit)
        return verdict;
    // The run without -rs is the schedule without a preemption.
    Files schedule = FileOf(grading, check.name, ".schedule");
    std::ofstream(schedule.whole) << "program " << grading.program << "\nschedule seed 0: none\n";
    verdict.scheduleFile = schedule.relative;
    verdict.schedule = "seed 0: none";
    std::string story = Replayed(grading, schedule.whole);
    if (!story.empty())
        verdict.detail = (verdict.detail.empty() ? "" : verdict.detail + "\n") +
                         "the explorer's replay of the same run:\n" + story;
    Draw(grading, &verdict);
    return verdict;
}

// Refused() tells whether a failure is the refusal a correct kernel gives:
// an assertion in the thread "intruder", not the check's own assertion
// that the misuse was let through.
bool Refused(const Verdict &verdict, const std::string &report) {
    return verdict.failure == "assertion" && report.find("\"intruder\"") != std::string::npos &&
           report.find("failed in #") != std::string::npos &&
           report.find("was let through") == std::string::npos;
}

Verdict RunExplorer(const Check &check, const Grading &grading, Verdict verdict) {
    Files schedule = FileOf(grading, check.name, ".schedule");
    std::vector<std::string> command = {grading.built.explorer,
                                        check.program.empty() ? grading.program : check.program};
    command.insert(command.end(), check.how.begin() + 1, check.how.end());
    command.insert(command.end(), {"--jobs", std::to_string(grading.workers), "--json", "--out",
                                   schedule.whole, "--run-seconds", "2", "--run-memory", "256"});
    Limits limits = CheckLimits();
    Ran ran = RunLimited(command, "", limits);
    JsonValue report;
    bool read = ParseJson(ran.out, &report, nullptr);
    if (ran.ending == Ending::TimeLimit || ran.ending == Ending::OutputLimit) {
        verdict.outcome = "fail";
        verdict.failure = ran.ending == Ending::TimeLimit ? "time limit" : "output limit";
        verdict.message = "the explorer " + ran.Said(limits);
        verdict.detail = Tail(ran.err, 20);
        return verdict;
    }
    if (!read || ran.ending != Ending::Exited || ran.status > 1) {
        verdict.outcome = "error";
        verdict.failure = "no verdict";
        verdict.message = "the explorer gave no verdict (" + ran.Said(limits) + ")";
        verdict.detail = Tail(ran.err, 20);
        return verdict;
    }
    if (!report.Flag("found") && check.expect == "refused") {
        verdict.outcome = "fail";
        verdict.failure = "not refused";
        verdict.message = "no run refused the misuse (" + report.Text("searched") + ")";
        return verdict;
    }
    if (!report.Flag("found")) {
        verdict.outcome = ran.status == 0 ? "pass" : "fail";
        verdict.searched = report.Text("searched");
        if (ran.status != 0) {
            verdict.failure = "no verdict";
            verdict.message = FirstLine(ran.err, {"bobbin-explore:"});
        }
        return verdict;
    }
    verdict.outcome = "fail";
    verdict.failure = report.Text("failure");
    verdict.message = report.Text("message");
    verdict.schedule = report.Text("schedule");
    verdict.detail = Story(ran.err);
    if (check.expect == "refused" && Refused(verdict, ran.err)) {
        verdict.outcome = "pass";
        verdict.searched = "the misuse was refused: " + verdict.message;
        verdict.failure = verdict.message = verdict.schedule = verdict.detail = "";
        return verdict;
    }
    if (report.Flag("schedule_written")) {
        verdict.scheduleFile = schedule.relative;
        Draw(grading, &verdict);
    }
    return verdict;
}

} // namespace

namespace {

// AppendWords() appends text's words, as a shell's word splitting without
// quotes would make them.
void AppendWords(const std::string &text, std::vector<std::string> *words) {
    std::istringstream in(text);
    for (std::string word; in >> word;)
        words->push_back(word);
}

// LoadTable() reads a checks file: each line but the empty ones and the
// comments split at its tabs and made a check by row, which says false
// when the line is not one; expected says what a line must be.
template <class Row>
std::string LoadTable(const std::string &path, const char *expected, std::vector<Check> *checks,
                      Row row) {
    std::ifstream in(path);
    if (!in)
        return "cannot read the checks file " + path;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        number++;
        if (line.empty() || line[0] == '#')
            continue;
        Check check;
        if (!row(Split(line, '\t'), &check) || check.name.find_first_of("/ ") != std::string::npos)
            return path + ":" + std::to_string(number) + ": expected " + expected;
        checks->push_back(check);
    }
    return checks->empty() ? path + " holds no check" : "";
}

} // namespace

std::string LoadChecks(const std::string &path, std::vector<Check> *checks) {
    return LoadTable(path, "NAME<tab>WHAT<tab>run, or NAME<tab>WHAT<tab>explore ARGUMENTS", checks,
                     [](const std::vector<std::string> &fields, Check *check) {
                         if (fields.size() != 3)
                             return false;
                         check->name = fields[0];
                         check->what = fields[1];
                         AppendWords(fields[2], &check->how);
                         return !check->how.empty() &&
                                (check->how[0] == "run" || check->how[0] == "explore");
                     });
}

std::string LoadPrimitiveChecks(const std::string &path, std::vector<Check> *checks) {
    return LoadTable(path, "NAME<tab>GROUP<tab>PROGRAM<tab>pass|refused<tab>ARGUMENTS<tab>WHAT",
                     checks, [](const std::vector<std::string> &fields, Check *check) {
                         if (fields.size() != 6 || fields[0].empty() || fields[2].empty() ||
                             (fields[3] != "pass" && fields[3] != "refused"))
                             return false;
                         *check = Check{fields[0], fields[5], {"explore"},
                                        fields[2], fields[1], fields[3]};
                         AppendWords(fields[4], &check->how);
                         return true;
                     });
}

Limits CheckLimits() {
    Limits limits;
    limits.seconds = 180;
    limits.memoryMB = 4096;
    limits.outputBytes = 1 << 20;
    return limits;
}

Verdict RunCheck(const Check &check, const Grading &grading) {
    Verdict verdict;
    verdict.name = check.name;
    verdict.what = check.what;
    return check.how[0] == "run" ? RunOwn(check, grading, verdict)
                                 : RunExplorer(check, grading, verdict);
}

} // namespace grade
