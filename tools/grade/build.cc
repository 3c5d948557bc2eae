// build.cc -- compile and link steps, each a limited command.
#include "tools/grade/build.h"

#include <sys/stat.h>

#include <algorithm>

#include "tools/grade/sandbox.h"

namespace grade {

namespace {

// The limits of one compile or link: a template that never ends or a
// file of a gigabyte of errors is the submission's own failure.
Limits StepLimits() {
    Limits limits;
    limits.seconds = 120;
    limits.memoryMB = 4096;
    // 65536 bytes; Run() marks the log when messages were cut.
    limits.outputBytes = 64 << 10;
    return limits;
}

// Steps runs the commands of one build and records them in built: each adds its seconds, and one
// that fails leaves its name and messages. Callers stop at the first false, because a later
// failure would overwrite failedStep and log. It holds references and a pointer, so the recipe,
// the submission and the Built must outlive it.
struct Steps {
    const Recipe &recipe;
    const Submission &submission;
    Built *built;

    std::string directory; // where the compiler runs: the class folder

    bool Run(const std::string &step, const std::vector<std::string> &command) {
        Limits limits = StepLimits();
        Ran ran = RunLimited(command, directory, limits);
        built->seconds += ran.seconds;
        if (ran.Succeeded())
            return true;
        built->failedStep = step;
        built->log = ran.err + ran.out;
        if (ran.outputCut)
            built->log += "\n[... more messages cut]";
        // A compiler that finds errors exits with 1 and its messages tell the rest. Another
        // ending, such as a time limit, may leave no message at all, so how the step ended is
        // added.
        if (ran.ending != Ending::Exited || ran.status != 1)
            built->log += "\n[" + step + ": " + ran.Said(limits) + "]";
        return false;
    }

    // Compile() is the program launcher's compile of source into object.
    bool Compile(const std::string &source, const std::string &object, const std::string &shown) {
        // The script gets the program's id and objcopy first, then a compiler command line that
        // the inserts below complete.
        std::vector<std::string> command = {"/bin/sh", recipe.programObject, submission.id,
                                            recipe.objcopy, recipe.compiler};
        command.insert(command.end(), recipe.flags.begin(), recipe.flags.end());
        // The prefix map takes the class folder off __FILE__, so that /class/alice/prog.cc would
        // read alice/prog.cc. The program's name carries its own quotes to be a string literal in
        // the source; the id is a bare token.
        command.insert(command.end(),
                       {"-fmacro-prefix-map=" + directory + "/=",
                        "-DBOBBIN_PROGRAM_NAME=\"" + submission.program + "\"",
                        "-DBOBBIN_PROGRAM_ID=" + submission.id, "-c", source, "-o", object});
        return Run("compile " + shown, command);
    }

    // CompileWritten() is the kernel's compile of a file of primitives.
    bool CompileWritten(const std::string &source, const std::string &object) {
        std::vector<std::string> command = {"/bin/sh", recipe.writtenObject, recipe.nm,
                                            recipe.objcopy, recipe.compiler};
        command.insert(command.end(), recipe.flags.begin(), recipe.flags.end());
        // No program name or id is defined here, as a primitive belongs to no single program.
        command.insert(command.end(),
                       {"-fmacro-prefix-map=" + directory + "/=", "-c", source, "-o", object});
        return Run("compile " + source, command);
    }

    // CompileMain() is the executable's own main, not through the launcher.
    bool CompileMain(const std::string &object) {
        std::vector<std::string> command = {recipe.compiler};
        command.insert(command.end(), recipe.flags.begin(), recipe.flags.end());
        // This is the same recipe.entry that BuildSubmission() also puts through Compile();
        // BOBBIN_PROGRAM_EXECUTABLE sets this object apart.
        command.insert(command.end(),
                       {"-DBOBBIN_PROGRAM_NAME=\"" + submission.program + "\"",
                        "-DBOBBIN_PROGRAM_EXECUTABLE", "-c", recipe.entry, "-o", object});
        return Run("compile the program's main", command);
    }

    // The libraries come after the core and the objects, because a linker reading static libraries
    // from left to right takes from them only what is already wanted.
    bool Link(const std::string &core, const std::vector<std::string> &objects,
              const std::string &output, const std::string &shown) {
        std::vector<std::string> command = {recipe.compiler, core};
        command.insert(command.end(), objects.begin(), objects.end());
        command.insert(command.end(), recipe.linkLibraries.begin(), recipe.linkLibraries.end());
        command.insert(command.end(), {"-o", output});
        return Run("link " + shown, command);
    }
};

// KernelWritten() is the kernel's own object of file ("lock.cc").
std::string KernelWritten(const Recipe &recipe, const std::string &file) {
    // The leading slash makes the whole file name match: "/lock.cc.o" ends "x/lock.cc.o" but not
    // "x/block.cc.o".
    std::string end = "/" + file + ".o";
    for (const std::string &object : recipe.kernelWritten)
        if (object.size() > end.size() &&
            object.compare(object.size() - end.size(), end.size(), end) == 0)
            return object;
    return "";
}

} // namespace

// Takes one object for each of PrimitiveFiles, the student's or else the kernel's, and links the
// same set into both tools. The executable's path stays empty, since no single program is built.
Built BuildPrimitives(const Recipe &recipe, const Submission &submission,
                      const std::string &classFolder, const std::string &folder) {
    Built built;
    std::string objects = folder + "/build";
    // The outer folder comes first, since mkdir() makes one level at a time.
    mkdir(folder.c_str(), 0755);
    mkdir(objects.c_str(), 0755);
    Steps steps{recipe, submission, &built, classFolder};
    std::vector<std::string> written;
    for (const char *file : PrimitiveFiles) {
        bool own = std::find(submission.sources.begin(), submission.sources.end(), file) !=
                   submission.sources.end();
        // With only lock.cc handed in, build/lock.cc.o is linked beside the kernel's own objects
        // for the other files.
        std::string object = own ? objects + "/" + file + ".o" : KernelWritten(recipe, file);
        if (own && !steps.CompileWritten(submission.name + "/" + file, object))
            return built;
        written.push_back(object);
    }
    built.explorer = folder + "/bobbin-explore";
    built.timeline = folder + "/bobbin-timeline";
    built.ok = steps.Link(recipe.exploreAllCore, written, built.explorer, "bobbin-explore") &&
               steps.Link(recipe.timelineAllCore, written, built.timeline, "bobbin-timeline");
    return built;
}

// Compiles each source, then the entry in two forms, and links three outputs from them. The first
// step that fails ends the build, with ok still false and the log holding that step's messages.
Built BuildSubmission(const Recipe &recipe, const Submission &submission,
                      const std::string &classFolder, const std::string &folder) {
    Built built;
    std::string objects = folder + "/build";
    mkdir(folder.c_str(), 0755);
    mkdir(objects.c_str(), 0755);
    // The compiler is given the student's files as seen from the class
    // folder, and names them so in its messages: "alice/prog.cc:12".
    Steps steps{recipe, submission, &built, classFolder};
    std::vector<std::string> own;
    for (const std::string &source : submission.sources) {
        std::string object = objects + "/" + source + ".o";
        std::string shown = submission.name + "/" + source;
        if (!steps.Compile(shown, object, shown))
            return built;
        own.push_back(object);
    }
    // The entry is compiled twice, so the two objects need different names.
    std::string entry = objects + "/program_entry.o", main = objects + "/program_main.o";
    if (!steps.Compile(recipe.entry, entry, "the program's entry") || !steps.CompileMain(main))
        return built;
    own.push_back(entry);
    built.explorer = folder + "/bobbin-explore";
    built.timeline = folder + "/bobbin-timeline";
    built.executable = folder + "/" + submission.program;
    // The main goes into the executable alone; the explorer and the timeline are linked from own
    // without it.
    std::vector<std::string> withMain = own;
    withMain.push_back(main);
    // The && skips the links after a failed one, keeping its log. The paths above are set by then
    // either way, so ok, not a path that is filled in, tells whether the tools were built.
    built.ok = steps.Link(recipe.exploreCore, own, built.explorer, "bobbin-explore") &&
               steps.Link(recipe.timelineCore, own, built.timeline, "bobbin-timeline") &&
               steps.Link(recipe.kernelCore, withMain, built.executable, submission.program);
    return built;
}

} // namespace grade
