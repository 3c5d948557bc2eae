// request.h -- what a command line of bobbin-explore asks for.
#pragma once

#include <string>
#include <vector>

#include "tools/explore/arguments.h"
#include "tools/explore/search.h"

namespace explore {

// Command is bobbin-explore's name and usage, for its refusals.
extern const CommandLine Command;

// Request is one command line, read: a search of a program, a replay of a
// schedule file, or the list of programs.
struct Request {
    std::string program;
    std::string search = "portfolio";
    Limits limits;
    Settings settings;
    int jobs = 0;
    std::vector<std::string> flags;
    std::string out;
    std::string replay;
    bool json = false;
    bool timerCheck = true;
    bool list = false;
};

// ParseRequest() reads the command line, or refuses it (Command.Refuse).
Request ParseRequest(int argc, char **argv);

// TargetFor() is the program a name means, run with flags, or a refusal
// that lists the names known.
Target TargetFor(const std::string &name, const std::vector<std::string> &flags);

} // namespace explore
