// recipe.h -- how the built tree compiles and links a submission: its
// compiler and flags, and the tools' cores, read from the file the build
// writes beside bobbin-grade (grade/recipe).
#pragma once

#include <string>
#include <vector>

namespace grade {

struct Recipe {
    std::string compiler, objcopy;
    std::vector<std::string> flags; // a program's compile, without its name and id
    std::string tree;               // the source tree, for the checks' default folder
    std::string programObject;      // cmake/program_object.sh
    std::string entry;              // threads/program_entry.cc
    std::string exploreCore, timelineCore, kernelCore;
    std::vector<std::string> linkLibraries;
    // For submissions of one's own primitives, when the tree has them: the
    // launcher that renames their operations, the kernel's own objects of
    // them, cores without those, and the checks of the assignment.
    std::string nm, writtenObject;
    std::vector<std::string> kernelWritten;
    std::string exploreAllCore, timelineAllCore, primitiveChecks;

    bool GradesPrimitives() const { return !writtenObject.empty(); }
};

// LoadRecipe() reads path into *recipe: "" or what is wrong with it.
std::string LoadRecipe(const std::string &path, Recipe *recipe);

// RecipeBesideTool() is the recipe's path beside this executable.
std::string RecipeBesideTool();

} // namespace grade
