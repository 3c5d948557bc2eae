// report.cc -- the students' JSON files and the class page.
#include "tools/grade/report.h"

#include <algorithm>
#include <map>

#include "tools/timeline/json.h"

namespace grade {

namespace {

using timeline::Quote;

// Turns graded submissions into a JSON text for each student and one HTML page for the class. Both
// rest on Graded::Overall(), which sums up the build and the verdicts. ClassPage() groups the
// students by kind, gives each group a Table(), which hands over to ListTable() when the checks
// are too many, and then adds Details() for every student, the target of the tables' links. Names,
// messages and logs go through Html() for the page and Quote() for the JSON; Html() escapes the
// double quote too because its results also stand inside attributes.
std::string Html(const std::string &text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Leaves a comma and a space after the field unless last is set, so the final field of an object
// must set it to keep the JSON valid. name is put in as it is and must need no escaping.
std::string Field(const char *name, const std::string &value, bool last = false) {
    return std::string("\"") + name + "\": " + Quote(value) + (last ? "" : ", ");
}

std::string VerdictJson(const Verdict &v) {
    return "{" + Field("name", v.name) + Field("what", v.what) + Field("outcome", v.outcome) +
           Field("failure", v.failure) + Field("message", v.message) +
           Field("searched", v.searched) + Field("schedule", v.schedule) +
           Field("schedule_file", v.scheduleFile) + Field("timeline", v.timelineFile) +
           Field("replay", v.replay) + Field("replay_program", v.replayProgram) +
           Field("draw_timeline", v.drawTimeline) + Field("story", v.detail, true) + "}";
}

// The page's look: a table to scan, details to open.
const char *const Style = R"(
body { font: 15px/1.45 system-ui, sans-serif; margin: 24px 32px; color: #1d2330; }
h1 { font-size: 22px; margin: 0 0 4px; } h2 { font-size: 17px; margin: 28px 0 8px; }
p.sum { margin: 0 0 16px; color: #4a5366; }
table { border-collapse: collapse; margin-bottom: 12px; }
th, td { padding: 5px 10px; border-bottom: 1px solid #e1e4ea; text-align: left; vertical-align: top; }
th { font-size: 13px; color: #4a5366; font-weight: 600; background: #f4f6f9; max-width: 110px; }
td.student a { font-weight: 600; color: #1d2330; text-decoration: none; }
.pass { color: #17733a; } .fail { color: #b42318; font-weight: 600; }
.error, .compile { color: #9a5b00; font-weight: 600; } .notrun { color: #9aa1ad; }
td a.tl { font-size: 12px; margin-left: 6px; color: #2f5fb3; }
details { border: 1px solid #e1e4ea; border-radius: 6px; margin: 8px 0; padding: 6px 12px; }
summary { cursor: pointer; font-weight: 600; }
pre { background: #f6f7f9; padding: 8px 10px; overflow-x: auto; font-size: 12.5px; max-height: 340px; }
code { background: #f1f3f6; padding: 1px 4px; font-size: 13px; }
.check { margin: 10px 0 14px; } td.count { white-space: nowrap; }
)";

std::string OutcomeCell(const Verdict &v) {
    if (v.outcome == "pass")
        return "<td class=\"pass\">pass</td>";
    if (v.outcome == "not run")
        return "<td class=\"notrun\">not run</td>";
    // An outcome other than "pass", "not run" and "fail" is shown as an error. The cell holds the
    // kind of failure, with the message as its tooltip.
    std::string cell = "<td class=\"" + std::string(v.outcome == "fail" ? "fail" : "error") +
                       "\" title=\"" + Html(v.message) + "\">" + Html(v.failure);
    if (!v.timelineFile.empty())
        cell += "<a class=\"tl\" href=\"" + Html(v.timelineFile) + "\">timeline</a>";
    return cell + "</td>";
}

std::string VerdictClass(const std::string &verdict) {
    // "does not compile", "error" and "empty" all fall to the class "compile", which the style
    // colours like "error".
    return verdict == "pass" ? "pass" : verdict == "fail" ? "fail" : "compile";
}

// Declared here because Table() calls it before its definition.
std::string ListTable(const std::vector<const Graded *> &students);

// Table() is the verdicts of the students of one kind, a column a check;
// a list of what failed where there are more checks than fit.

std::string Table(const std::vector<const Graded *> &students) {
    // Columns are gathered from all the students, as those of one kind may have had different
    // checks: one with only an alarm.cc and one with only a lock.cc share just the menu's. A
    // vector keeps the order in which the checks first appear.
    std::vector<std::pair<std::string, std::string>> columns;
    for (const Graded *graded : students)
        for (const Verdict &v : graded->verdicts) {
            bool seen = false;
            for (auto &column : columns)
                seen = seen || column.first == v.name;
            if (!seen)
                columns.push_back({v.name, v.what});
        }
    constexpr size_t MostColumns = 8;
    // Eight different checks still make a table; a ninth turns the whole section into a list.
    if (columns.size() > MostColumns)
        return ListTable(students);
    std::string html = "<table><tr><th>student</th><th>verdict</th>";
    for (auto &column : columns) {
        // Names of words joined by '_' wrap at them in a narrow column.
        std::string shown = column.first;
        std::replace(shown.begin(), shown.end(), '_', ' ');
        html += "<th title=\"" + Html(column.second) + "\">" + Html(shown) + "</th>";
    }
    html += "<th></th></tr>\n";
    for (const Graded *graded : students) {
        const std::string &name = graded->submission.name;
        std::string verdict = graded->Overall();
        html += "<tr><td class=\"student\"><a href=\"#" + Html(name) + "\">" + Html(name) +
                "</a></td><td class=\"" + VerdictClass(verdict) + "\">" + Html(verdict) + "</td>";
        for (auto &column : columns) {
            const Verdict *found = nullptr;
            for (const Verdict &v : graded->verdicts)
                if (v.name == column.first)
                    found = &v;
            // No verdict means that the check was not given to this student or that grading
            // stopped before the checks, so the cell gets a dash, unlike the "not run" of a check
            // left out after a failure.
            html += found != nullptr ? OutcomeCell(*found) : "<td class=\"notrun\">&ndash;</td>";
        }
        html += "<td><a href=\"" + Html(name) + ".json\">json</a></td></tr>\n";
    }
    return html + "</table>\n";
}

// ListTable() is the verdicts of students checked by more checks than
// columns fit: how many passed, and each that did not, its failure and a
// link to its timeline.
std::string ListTable(const std::vector<const Graded *> &students) {
    std::string html = "<table><tr><th>student</th><th>verdict</th><th>passed</th>"
                       "<th>checks that did not pass</th><th></th></tr>\n";
    for (const Graded *graded : students) {
        const std::string &name = graded->submission.name;
        std::string verdict = graded->Overall();
        size_t passed = 0;
        std::string failed;
        for (const Verdict &v : graded->verdicts) {
            if (v.outcome == "pass") {
                passed++;
                continue;
            }
            std::string shown = v.name;
            std::replace(shown.begin(), shown.end(), '_', ' ');
            // The std::string() is needed because both arms of the choice are character arrays,
            // which + cannot join to the next literal. The first entry gets no separator before
            // it.
            failed += std::string(failed.empty() ? "" : " &middot; ") + "<span class=\"" +
                      (v.outcome == "fail" ? "fail" : "error") + "\" title=\"" + Html(v.message) +
                      "\">" + Html(shown) + "</span> (" + Html(v.failure) +
                      (v.timelineFile.empty() ? ""
                                              : ", <a class=\"tl\" href=\"" + Html(v.timelineFile) +
                                                    "\">timeline</a>") +
                      ")";
        }
        // The count is out of this student's own verdicts, not of all the section's checks; after
        // a failed build it reads "0 of 0".
        html += "<tr><td class=\"student\"><a href=\"#" + Html(name) + "\">" + Html(name) +
                "</a></td><td class=\"" + VerdictClass(verdict) + "\">" + Html(verdict) +
                "</td><td class=\"count\">" + std::to_string(passed) + " of " +
                std::to_string(graded->verdicts.size()) + "</td><td>" + failed +
                "</td><td><a href=\"" + Html(name) + ".json\">json</a></td></tr>\n";
    }
    return html + "</table>\n";
}

std::string Command(const char *what, const std::string &command) {
    // An empty command leaves no line at all, so callers need not test for it.
    return command.empty()
               ? ""
               : "<div>" + std::string(what) + ": <code>" + Html(command) + "</code></div>";
}

// Details() is one student's section: each check that did not pass, told.
std::string Details(const Graded &graded) {
    const std::string &name = graded.submission.name;
    std::string verdict = graded.Overall();
    // The id must match the "#name" links in both tables. Only a student who passed starts folded;
    // the others start open.
    std::string html = "<details id=\"" + Html(name) + "\"" + (verdict == "pass" ? "" : " open") +
                       "><summary>" + Html(name) + " &mdash; " + "<span class=\"" +
                       VerdictClass(verdict) + "\">" + Html(verdict) + "</span></summary>\n";
    if (!graded.built.ok) {
        html += "<div class=\"check\"><b>" + Html(graded.built.failedStep) + "</b> failed:<pre>" +
                Html(graded.built.log) + "</pre></div>\n";
    }
    for (const Verdict &v : graded.verdicts) {
        if (v.outcome == "pass") {
            html += "<div class=\"check\"><span class=\"pass\">&#10003;</span> <b>" + Html(v.name) +
                    "</b>: " + Html(v.what) + " <span class=\"notrun\">(" + Html(v.searched) +
                    ")</span></div>\n";
            continue;
        }
        if (v.outcome == "not run")
            continue;
        html += "<div class=\"check\"><span class=\"fail\">&#10007; " + Html(v.name) +
                "</span>: " + Html(v.what) + "<div><b>" + Html(v.failure) +
                "</b>: " + Html(v.message) + "</div>";
        // The timeline link sits inside the schedule's line, so it is shown here only when there
        // is a schedule.
        if (!v.schedule.empty())
            html += "<div>schedule: <code>" + Html(v.schedule) + "</code>" +
                    (v.timelineFile.empty()
                         ? ""
                         : " &middot; <a href=\"" + Html(v.timelineFile) + "\">its timeline</a>") +
                    "</div>";
        html += Command("replay", v.replay) + Command("or run", v.replayProgram);
        if (!v.detail.empty())
            html += "<pre>" + Html(v.detail) + "</pre>";
        html += "</div>\n";
    }
    return html + "</details>\n";
}

} // namespace

// The pointer is into verdicts, so it lasts only while this Graded and its list stay unchanged. It
// is null when nothing failed, and callers test for that.
const Verdict *Graded::FirstFailure() const {
    for (const grade::Verdict &v : verdicts)
        if (v.outcome != "pass" && v.outcome != "not run")
            return &v;
    return nullptr;
}

std::string Graded::Overall() const {
    // The order matters: Grade() neither builds nor checks an empty folder, so it must be sorted
    // out before the tests of the build and the verdicts.
    if (submission.kind == Kind::Empty)
        return "empty";
    // rfind(word, 0) looks at position 0 alone, so it tests how the step's name begins: "compile"
    // with a file name after it would match too. Other failed steps count as "error".
    if (!built.ok)
        return built.failedStep.rfind("compile", 0) == 0 || built.failedStep.rfind("link", 0) == 0
                   ? "does not compile"
                   : "error";
    const grade::Verdict *failed = FirstFailure();
    // Having no failure is a pass only if there were verdicts: a submission that got no checks at
    // all is an "error".
    if (failed == nullptr)
        return verdicts.empty() ? "error" : "pass";
    // Only the first failure decides: an "error" before a "fail" gives "error", the reverse gives
    // "fail".
    return failed->outcome == "error" ? "error" : "fail";
}

std::string StudentJson(const Graded &graded) {
    const Submission &s = graded.submission;
    std::string files;
    for (const std::string &file : s.sources)
        files += (files.empty() ? "" : ", ") + Quote(file);
    std::string checks;
    // The separator goes before each check but the first, so no comma is left at the end and an
    // empty list stays valid JSON.
    for (const Verdict &v : graded.verdicts)
        checks += std::string(checks.empty() ? "" : ",\n    ") + VerdictJson(v);
    return "{" + Field("student", s.name) + Field("kind", KindName(s.kind)) + "\"files\": [" +
           files + "], " + Field("verdict", graded.Overall()) +
           "\n  \"build\": {\"ok\": " + (graded.built.ok ? "true" : "false") + ", " +
           Field("failed_step", graded.built.failedStep) +
           Field("messages", graded.built.log, true) + "},\n  \"checks\": [\n    " + checks +
           "]}\n";
}

std::string ClassPage(const std::vector<Graded> &graded, const std::string &title) {
    // A std::map sorts the verdicts by name, so the summary keeps one order whatever the students'
    // order, such as "1 error, 2 fail, 5 pass".
    std::map<std::string, int> counts;
    std::map<Kind, std::vector<const Graded *>> byKind;
    for (const Graded &g : graded) {
        counts[g.Overall()]++;
        // These pointers are into the caller's vector, which must not change while the page is
        // made.
        byKind[g.submission.kind].push_back(&g);
    }
    std::string summary;
    for (auto &count : counts)
        summary += (summary.empty() ? "" : ", ") + std::to_string(count.second) + " " + count.first;
    std::string html = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" +
                       Html(title) + "</title><style>" + Style + "</style></head><body>\n<h1>" +
                       Html(title) + "</h1><p class=\"sum\">" + std::to_string(graded.size()) +
                       " submissions: " + Html(summary) +
                       ". A failure's cell links to the timeline of its counterexample; a "
                       "student's name, to the story and the commands that replay it.</p>\n";
    // This is the order of the sections on the page. A kind left out here would get no table,
    // though its students would still appear under "Each student".
    const std::pair<Kind, const char *> sections[] = {
        {Kind::Program, "Programs"},
        {Kind::Primitives, "Locks, conditions and alarm clocks"},
        {Kind::Empty, "Empty folders"}};
    for (auto &section : sections)
        if (!byKind[section.first].empty())
            html += "<h2>" + std::string(section.second) + "</h2>\n" + Table(byKind[section.first]);
    html += "<h2>Each student</h2>\n";
    for (const Graded &g : graded)
        html += Details(g);
    return html + "</body></html>\n";
}

} // namespace grade
