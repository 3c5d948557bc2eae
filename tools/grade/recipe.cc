// recipe.cc -- the build's recipe file: one "key value..." line each.
#include "tools/grade/recipe.h"

#include <unistd.h>

#include <climits>
#include <fstream>
#include <map>
#include <sstream>

namespace grade {

namespace {

// Reads the build's recipe into a Recipe and finds the recipe's path. LoadRecipe() collects the
// lines in a map, checks that the required keys have values, and only then fills the fields, with
// Words() cutting the list values at white space.
std::vector<std::string> Words(const std::string &text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

} // namespace

std::string LoadRecipe(const std::string &path, Recipe *recipe) {
    std::ifstream in(path);
    if (!in)
        return "cannot read " + path + " (is the tree built?)";
    std::map<std::string, std::string> values;
    for (std::string line; std::getline(in, line);) {
        // Only the first space divides, so "flags -O2 -g" gives the value "-O2 -g". A key alone
        // gets an empty value, and a repeated key keeps its last.
        size_t space = line.find(' ');
        values[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
    }
    const char *needed[] = {"compiler",     "objcopy",        "flags",
                            "tree",         "program_object", "entry",
                            "explore_core", "timeline_core",  "kernel_core"};
    // values[key] makes an empty entry for a missing key, so missing and empty are refused alike.
    for (const char *key : needed)
        if (values[key].empty())
            return path + " gives no " + key;
    recipe->compiler = values["compiler"];
    recipe->objcopy = values["objcopy"];
    recipe->flags = Words(values["flags"]);
    recipe->tree = values["tree"];
    recipe->programObject = values["program_object"];
    recipe->entry = values["entry"];
    recipe->exploreCore = values["explore_core"];
    recipe->timelineCore = values["timeline_core"];
    recipe->kernelCore = values["kernel_core"];
    // From here on a missing key just leaves its field empty; an empty written_object makes
    // GradesPrimitives() false.
    recipe->linkLibraries = Words(values["link_libraries"]);
    recipe->nm = values["nm"];
    recipe->writtenObject = values["written_object"];
    recipe->kernelWritten = Words(values["kernel_written"]);
    recipe->exploreAllCore = values["explore_all_core"];
    recipe->timelineAllCore = values["timeline_all_core"];
    recipe->primitiveChecks = values["primitive_checks"];
    return "";
}

std::string RecipeBesideTool() {
    char self[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return "grade/recipe";
    // readlink() adds no terminating null, so the length must bound the string.
    std::string path(self, static_cast<size_t>(length));
    return path.substr(0, path.rfind('/') + 1) + "grade/recipe";
}

} // namespace grade
