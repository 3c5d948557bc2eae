// replay.cc -- schedules as text, and a driver that follows one.
#include "threads/replay.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace bobbin {

namespace {

// Number() reads a whole decimal word within [low, high].
bool Number(const std::string &word, long low, long high, long *value) {
    if (word.empty())
        return false;
    char *end = nullptr;
    long read = std::strtol(word.c_str(), &end, 10);
    if (*end != '\0' || read < low || read > high)
        return false;
    *value = read;
    return true;
}

} // namespace

std::string ScheduleString(const Schedule &schedule) {
    std::string text = "seed " + std::to_string(schedule.seed) + ":";
    if (schedule.preemptions.empty())
        return text + " none";
    for (int32_t tick : schedule.preemptions)
        text += " " + std::to_string(tick);
    return text;
}

bool ParseSchedule(const std::string &text, Schedule *schedule, std::string *error) {
    std::istringstream words(text);
    std::string word;
    long value;
    Schedule read;
    if (!(words >> word) || word != "seed" || !(words >> word) || word.empty() ||
        word.back() != ':' || !Number(word.substr(0, word.size() - 1), 0, 65535, &value)) {
        *error = "a schedule reads \"seed N: TICK TICK ...\" or \"seed N: none\"";
        return false;
    }
    read.seed = static_cast<int>(value);
    bool none = false;
    while (words >> word) {
        if (word == "none" && read.preemptions.empty() && !none) {
            none = true;
            continue;
        }
        if (none || !Number(word, 1, INT32_MAX, &value)) {
            *error = "\"" + word + "\" is not a tick";
            return false;
        }
        if (!read.preemptions.empty() && value <= read.preemptions.back()) {
            *error = "the ticks must rise: " + word + " after " +
                     std::to_string(read.preemptions.back());
            return false;
        }
        read.preemptions.push_back(static_cast<int32_t>(value));
    }
    if (!none && read.preemptions.empty()) {
        *error = "no tick after \"seed " + std::to_string(read.seed) + ":\" (write none)";
        return false;
    }
    *schedule = read;
    return true;
}

std::string ScheduleFileText(const ScheduleFile &file) {
    std::string text = "# bobbin schedule: replay with bobbin-explore --replay FILE\n";
    text += "program " + file.program + "\n";
    if (!file.flags.empty()) {
        text += "options";
        for (const std::string &flag : file.flags)
            text += " " + flag;
        text += "\n";
    }
    text += "schedule " + ScheduleString(file.schedule) + "\n";
    return text;
}

bool ParseScheduleFile(const std::string &text, ScheduleFile *file, std::string *error) {
    std::istringstream lines(text);
    std::string line;
    ScheduleFile read;
    bool haveProgram = false, haveSchedule = false;
    for (int number = 1; std::getline(lines, line); number++) {
        std::string where = "line " + std::to_string(number) + ": ";
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        std::string key;
        words >> key;
        std::string rest;
        std::getline(words, rest);
        rest.erase(0, rest.find_first_not_of(' '));
        if (key == "program" && !rest.empty() && rest.find(' ') == std::string::npos) {
            read.program = rest;
            haveProgram = true;
        } else if (key == "options") {
            std::istringstream flags(rest);
            for (std::string flag; flags >> flag;)
                read.flags.push_back(flag);
        } else if (key == "schedule") {
            if (!ParseSchedule(rest, &read.schedule, error)) {
                *error = where + *error;
                return false;
            }
            haveSchedule = true;
        } else {
            *error = where + "expected \"program NAME\", \"options ...\" or \"schedule ...\"";
            return false;
        }
    }
    if (!haveProgram || !haveSchedule) {
        *error = haveProgram ? "no schedule line" : "no program line";
        return false;
    }
    *file = read;
    return true;
}

bool ReadScheduleFile(const std::string &path, ScheduleFile *file, std::string *error) {
    std::FILE *in = std::fopen(path.c_str(), "r");
    if (in == nullptr) {
        *error = "cannot read the schedule file " + path;
        return false;
    }
    std::string text;
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;)
        text.append(chunk, n);
    std::fclose(in);
    if (ParseScheduleFile(text, file, error))
        return true;
    *error = path + ": " + *error;
    return false;
}

static const Schedule *driving = nullptr;
static size_t nextTick = 0;

void DriveBySchedule(const Schedule *schedule) {
    driving = schedule;
    nextTick = 0;
}

bool ScheduledDelivery(int32_t tick) {
    const std::vector<int32_t> &ticks = driving->preemptions;
    while (nextTick < ticks.size() && ticks[nextTick] < tick)
        nextTick++; // a tick the run never reached
    if (nextTick < ticks.size() && ticks[nextTick] == tick) {
        nextTick++;
        return true;
    }
    return false;
}

} // namespace bobbin
