// main.cc -- bobbin-grade: a class of submissions, each built on its own
// and in parallel against the built tree, checked under limits, and
// written up as one JSON file a student and one page for the class.
//
//   bobbin-grade CLASS [--checks DIR] [--out DIR] [--jobs N] [--workers N]
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "tools/explore/arguments.h"
#include "tools/grade/build.h"
#include "tools/grade/checks.h"
#include "tools/grade/recipe.h"
#include "tools/grade/report.h"
#include "tools/grade/submission.h"

namespace {

using namespace grade;

// Grades a folder of submissions and writes the results. main() parses the options, loads the
// recipe and the checks, finds the submissions, then starts threads that take submissions one by
// one; Grade() builds each and runs the checks that ChecksOf() chose. A thread writes its
// student's JSON as soon as that student is graded, and the class page is written after all
// threads have joined. The Teacher must be complete before the threads start, since they share it
// without a lock.
const explore::CommandLine Command{
    "bobbin-grade",
    "usage: bobbin-grade CLASS [--checks DIR] [--out DIR] [--jobs N] [--workers N]\n"
    "                    [--title TEXT]\n"
    "  CLASS        a folder with one folder a student: a program (.cc files), or their\n"
    "               own lock.cc, condition.cc, alarm.cc\n"
    "  --checks DIR the teacher's checks (default: the tree's tools/grade/checks)\n"
    "  --out DIR    where the results go (default grade-results): DIR/index.html,\n"
    "               DIR/STUDENT.json, and each student's tools and counterexamples\n"
    "  --jobs N     submissions graded at once (default: half the processors)\n"
    "  --workers N  worker processes of each submission's explorer (default 2)\n"
    "  --title TEXT the class page's title (default: Grades: and CLASS's name)\n"};

struct Options {
    std::string classFolder, checks, out = "grade-results", title;
    // Zero jobs means that no number was asked for; ParseOptions() then puts in half the
    // processors, but at least 1.
    int jobs = 0, workers = 2;
};

Options ParseOptions(int argc, char **argv) {
    Options options;
    for (int i = 1; i < argc; i++) {
        std::string word = argv[i];
        // Takes the word after the option and moves i past it, so the loop does not read it again.
        // It counts on Refuse() not returning, as argv[++i] would otherwise be the null at the end
        // of argv.
        auto value = [&]() -> const char * {
            if (i + 1 >= argc)
                Command.Refuse(word + " needs a value");
            return argv[++i];
        };
        if (word == "-h" || word == "--help") {
            std::fputs(Command.usage, stdout);
            std::exit(0);
        } else if (word == "--checks") {
            options.checks = value();
        } else if (word == "--title") {
            options.title = value();
        } else if (word == "--out") {
            options.out = value();
        } else if (word == "--jobs") {
            options.jobs = static_cast<int>(Command.Number(value(), 1, 256, "number of jobs"));
        } else if (word == "--workers") {
            options.workers = static_cast<int>(Command.Number(value(), 1, 64, "number of workers"));
        } else if (word[0] == '-' || !options.classFolder.empty()) {
            Command.Refuse("unexpected \"" + word + "\"");
        } else {
            options.classFolder = word;
        }
    }
    if (options.classFolder.empty())
        Command.Refuse("no class folder");
    if (options.jobs == 0)
        options.jobs = std::max(1, explore::ProcessorCount() / 2);
    return options;
}

// Teacher is what every submission is graded with.
struct Teacher {
    Recipe recipe;
    std::vector<Check> programChecks, primitiveChecks;
    std::string primitivesProblem; // why there are no primitive checks
    Options options;
    std::string classFolder; // absolute
    std::string results;     // options.out, absolute
};

bool HandedIn(const Submission &submission, const char *file) {
    return std::find(submission.sources.begin(), submission.sources.end(), file) !=
           submission.sources.end();
}

// ChecksOf() is what a submission is checked by: a program by the
// program's checks, run in turn until one fails; primitives by every check
// of the assignment on what was handed in, all of them run: the alarm
// clock's group for an alarm.cc, the others for a lock.cc or condition.cc,
// the menu's simulations, which use all three, for each.
std::vector<Check> ChecksOf(const Teacher &teacher, const Submission &submission) {
    if (submission.kind == Kind::Program)
        return teacher.programChecks;
    std::vector<Check> chosen;
    bool alarm = HandedIn(submission, "alarm.cc");
    bool locks = HandedIn(submission, "lock.cc") || HandedIn(submission, "condition.cc");
    // With only a lock.cc handed in, locks is true and alarm false: the menu's checks and those of
    // every group but "alarm" are chosen. An unknown group counts as one of the locks' checks.
    for (const Check &check : teacher.primitiveChecks)
        if (check.group == "menu" || (check.group == "alarm" ? alarm : locks))
            chosen.push_back(check);
    return chosen;
}

Graded Grade(const Teacher &teacher, const Submission &submission) {
    Graded graded;
    graded.submission = submission;
    std::string folder = teacher.results + "/" + submission.program;
    std::error_code ignored;
    // Clears what an earlier run left, so that old counterexamples do not mix with new ones. It
    // comes before the early returns so that it also happens for empty folders and failed builds.
    // A failure to remove is ignored.
    std::filesystem::remove_all(folder, ignored);
    bool program = submission.kind == Kind::Program;
    if (submission.kind == Kind::Empty)
        return graded;
    if (!program && teacher.primitiveChecks.empty()) {
        // Overall() reads this name: it starts with neither "compile" nor "link", so the student
        // is given "error", not "does not compile".
        graded.built.failedStep = "grade";
        graded.built.log = "this tree grades no primitives: " + teacher.primitivesProblem;
        return graded;
    }
    graded.built = program
                       ? BuildSubmission(teacher.recipe, submission, teacher.classFolder, folder)
                       : BuildPrimitives(teacher.recipe, submission, teacher.classFolder, folder);
    if (!graded.built.ok)
        return graded;
    // The values go by position and must keep the order of Grading's fields. built is held by
    // reference, so graded must outlive grading.
    Grading grading{graded.built, teacher.results, submission.program,
                    program ? submission.program : "", teacher.options.workers};
    bool failed = false;
    for (const Check &check : ChecksOf(teacher, submission)) {
        // A check that is skipped still gets a verdict with its name and text, so it keeps its
        // place in the results as "not run".
        Verdict verdict;
        verdict.name = check.name;
        verdict.what = check.what;
        // As the explorer's own search does, a program's first failure ends it.
        if (!failed || !program)
            verdict = RunCheck(check, grading);
        failed = failed || verdict.outcome != "pass";
        graded.verdicts.push_back(verdict);
    }
    return graded;
}

std::string Line(const Graded &graded) {
    std::string line = graded.submission.name + ": " + graded.Overall();
    if (const Verdict *failed = graded.FirstFailure())
        line += " (" + failed->name + ": " + failed->failure + ")";
    else if (!graded.built.ok && graded.submission.kind != Kind::Empty)
        line += " (" + graded.built.failedStep + ")";
    return line;
}

bool Write(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    // Flushing first makes a failed write show in the stream's state; a file that could not be
    // opened gives false too.
    return static_cast<bool>(out.flush());
}

} // namespace

int main(int argc, char **argv) {
    auto start = std::chrono::steady_clock::now();
    Teacher teacher;
    teacher.options = ParseOptions(argc, argv);
    std::string problem = LoadRecipe(RecipeBesideTool(), &teacher.recipe);
    // The default folder lies in the recipe's tree, so the recipe must be loaded first.
    std::string checks = teacher.options.checks.empty()
                             ? teacher.recipe.tree + "/tools/grade/checks"
                             : teacher.options.checks;
    if (problem.empty())
        problem = LoadChecks(checks + "/programs.tsv", &teacher.programChecks);
    if (problem.empty() && teacher.recipe.GradesPrimitives()) {
        std::string own = checks + "/primitives.tsv";
        // What is wrong with this file does not stop the run: it is kept apart from problem, and
        // Grade() reports it to submissions of primitives when there are no checks for them. A
        // primitives.tsv in the checks folder goes before the recipe's own.
        teacher.primitivesProblem = LoadPrimitiveChecks(
            access(own.c_str(), F_OK) == 0 ? own : teacher.recipe.primitiveChecks,
            &teacher.primitiveChecks);
    } else {
        teacher.primitivesProblem = "the tree was built without them";
    }
    std::vector<Submission> submissions;
    if (problem.empty())
        problem = FindSubmissions(teacher.options.classFolder, &submissions);
    std::error_code error;
    std::filesystem::create_directories(teacher.options.out, error);
    if (problem.empty() && error)
        problem = "cannot make " + teacher.options.out + ": " + error.message();
    if (!problem.empty()) {
        std::fprintf(stderr, "bobbin-grade: %s\n", problem.c_str());
        return 3;
    }
    teacher.results = std::filesystem::absolute(teacher.options.out).string();
    // Cuts the last part off the first submission's folder: "/a/class/ann" gives "/a/class".
    teacher.classFolder = submissions[0].folder.substr(0, submissions[0].folder.rfind('/'));

    // Sized once, before the threads start: a thread writes only the elements it claimed, so the
    // vector needs no lock and keeps the order of submissions whatever finishes first.
    std::vector<Graded> graded(submissions.size());
    std::atomic<size_t> next{0};
    std::mutex printing;
    auto work = [&] {
        // next++ hands each index to one thread. Each thread also takes one index past the end
        // before it stops: 10 submissions on 4 threads leave next at 14.
        for (size_t i; (i = next++) < submissions.size();) {
            graded[i] = Grade(teacher, submissions[i]);
            bool written = Write(teacher.options.out + "/" + submissions[i].program + ".json",
                                 StudentJson(graded[i]));
            // Taken only after the grading and the writing, so threads wait for each other just to
            // print whole lines.
            std::lock_guard<std::mutex> hold(printing);
            std::printf("%s%s\n", Line(graded[i]).c_str(), written ? "" : " [json not written]");
            std::fflush(stdout);
        }
    };
    std::vector<std::thread> slots;
    for (int i = 0; i < teacher.options.jobs; i++)
        slots.emplace_back(work);
    for (std::thread &slot : slots)
        slot.join();

    std::string page = teacher.options.out + "/index.html";
    std::string title = teacher.options.title;
    if (title.empty())
        title = "Grades: " + std::filesystem::path(teacher.classFolder).filename().string();
    if (!Write(page, ClassPage(graded, title))) {
        std::fprintf(stderr, "bobbin-grade: cannot write %s\n", page.c_str());
        return 3;
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("graded %zu submissions in %.1f s on %d at once; class page: %s\n",
                submissions.size(), seconds, teacher.options.jobs, page.c_str());
    // Failed submissions do not change the exit status; 3 is returned for a run that could not be
    // set up or could not write the class page.
    return 0;
}
