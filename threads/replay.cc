// replay.cc -- schedules as text, and a driver that follows one.
#include "threads/replay.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "threads/number.h"

namespace bobbin {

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
        word.back() != ':' || !ReadNumber(word.substr(0, word.size() - 1), 0, 65535, &value)) {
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
        if (none || !ReadNumber(word, 1, INT32_MAX, &value)) {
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

namespace {

// Words() splits a line at blanks.
std::vector<std::string> Words(const std::string &line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// ParseOptions() reads an options line's words: "-d FLAGS", at most once.
// The schedule's deliveries are the only timer a replay has, so "-rs" is
// refused rather than dropped: a file that asks for it asks for a run no
// replay can give.
bool ParseOptions(const std::vector<std::string> &words, std::vector<std::string> *flags,
                  std::string *error) {
    for (size_t i = 1; i < words.size(); i++) {
        if (words[i] == "-rs") {
            *error = "-rs has no place in a schedule file: its deliveries are the only timer";
            return false;
        }
        if (words[i] != "-d") {
            *error = "unknown option \"" + words[i] + "\" (an options line holds -d FLAGS)";
            return false;
        }
        if (i + 1 == words.size() || !flags->empty()) {
            *error = flags->empty() ? "-d needs its flags" : "-d given twice";
            return false;
        }
        flags->push_back(words[i]);
        flags->push_back(words[++i]);
    }
    return true;
}

// ParseLine() reads one line that is neither blank nor a comment into
// *read; seen holds the keys of the lines before it.
bool ParseLine(const std::string &line, std::vector<std::string> &seen, ScheduleFile *read,
               std::string *error) {
    std::vector<std::string> words = Words(line);
    const std::string &key = words.front();
    if (key != "program" && key != "options" && key != "schedule") {
        *error = "expected \"program NAME\", \"options ...\" or \"schedule ...\"";
        return false;
    }
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) {
        *error = "a second " + key + " line";
        return false;
    }
    seen.push_back(key);
    if (key == "program") {
        if (words.size() != 2) {
            *error = "a program line names one program: \"program NAME\"";
            return false;
        }
        read->program = words[1];
        return true;
    }
    if (key == "options")
        return ParseOptions(words, &read->flags, error);
    size_t at = line.find("schedule") + std::string("schedule").size();
    return ParseSchedule(line.substr(at), &read->schedule, error);
}

} // namespace

bool ParseScheduleFile(const std::string &text, ScheduleFile *file, std::string *error) {
    std::istringstream lines(text);
    std::string line;
    ScheduleFile read;
    std::vector<std::string> seen;
    for (int number = 1; std::getline(lines, line); number++) {
        size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#')
            continue;
        if (!ParseLine(line, seen, &read, error)) {
            *error = "line " + std::to_string(number) + ": " + *error;
            return false;
        }
    }
    bool haveProgram = std::find(seen.begin(), seen.end(), "program") != seen.end();
    bool haveSchedule = std::find(seen.begin(), seen.end(), "schedule") != seen.end();
    if (!haveProgram || !haveSchedule) {
        *error = haveProgram ? "no schedule line" : "no program line";
        return false;
    }
    *file = read;
    return true;
}

namespace {

// PipeWaitMs bounds how long a pipe may keep its writer's schedule coming:
// a schedule is a few lines, written at once.
constexpr int PipeWaitMs = 2000;

// Refusal() says why what is at path is no file to read a schedule from,
// or "" when it may be read: a regular file, or a pipe.
std::string Refusal(const struct stat &status) {
    if (S_ISREG(status.st_mode) || S_ISFIFO(status.st_mode))
        return "";
    if (S_ISDIR(status.st_mode))
        return "a directory, not a schedule file";
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode))
        return "a device, not a schedule file";
    return "not a regular file";
}

// ReadBounded() reads fd to its end, or to one byte past limit; a pipe
// that keeps its writer and sends nothing for PipeWaitMs ends it too.
// False, with *error, for either.
bool ReadBounded(int fd, std::string *text, std::string *error) {
    char chunk[4096];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n > 0) {
            text->append(chunk, static_cast<size_t>(n));
            if (text->size() > MaxScheduleFileBytes) {
                *error = "longer than " + std::to_string(MaxScheduleFileBytes) +
                         " bytes: not a schedule file";
                return false;
            }
            continue;
        }
        if (n == 0)
            return true;
        if (errno == EINTR)
            continue;
        struct pollfd wait = {fd, POLLIN, 0};
        if (errno == EAGAIN && poll(&wait, 1, PipeWaitMs) > 0)
            continue;
        *error = errno == EAGAIN ? "a pipe that sent nothing for " +
                                       std::to_string(PipeWaitMs / 1000) + " seconds"
                                 : std::string("cannot be read: ") + std::strerror(errno);
        return false;
    }
}

} // namespace

bool ReadScheduleFile(const std::string &path, ScheduleFile *file, std::string *error) {
    // Opened without waiting, so that a FIFO with no writer cannot hold the
    // tool up (it reads as empty); what is neither a regular file nor a
    // pipe is refused before it is read.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot read the schedule file " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat status;
    std::string text;
    bool read = fstat(fd, &status) == 0;
    *error = read ? Refusal(status) : std::string("cannot be read: ") + std::strerror(errno);
    read = read && error->empty() && ReadBounded(fd, &text, error);
    close(fd);
    if (read && text.empty() && S_ISFIFO(status.st_mode)) {
        *error = "a pipe with nothing written to it";
        read = false;
    }
    if (read && ParseScheduleFile(text, file, error))
        return true;
    *error = path + ": " + *error;
    return false;
}

ScheduleArgument TakeScheduleArgument(const std::vector<std::string> &args,
                                      const std::string &program, ScheduleFile *file,
                                      std::vector<std::string> *rest, std::string *error) {
    std::vector<std::string> others;
    std::string path;
    bool traced = false, timed = false;
    for (size_t i = 0; i < args.size(); i++) {
        if (args[i] != "--schedule") {
            traced = traced || args[i] == "-d";
            timed = timed || args[i] == "-rs";
            others.push_back(args[i]);
        } else if (!path.empty() || i + 1 == args.size()) {
            *error = path.empty() ? "--schedule needs a schedule file" : "one --schedule at a time";
            return ScheduleArgument::Wrong;
        } else {
            path = args[++i];
        }
    }
    if (path.empty())
        return ScheduleArgument::Absent;
    if (traced || timed) {
        *error = std::string("a schedule file gives the run's options: no ") +
                 (timed ? "-rs" : "-d") + " beside --schedule";
        return ScheduleArgument::Wrong;
    }
    ScheduleFile read;
    if (!ReadScheduleFile(path, &read, error))
        return ScheduleArgument::Wrong;
    if (read.program != program) {
        *error = path + ": a schedule of the program \"" + read.program + "\", not of \"" +
                 program + "\"";
        return ScheduleArgument::Wrong;
    }
    *file = read;
    *rest = read.flags;
    rest->insert(rest->end(), others.begin(), others.end());
    return ScheduleArgument::Taken;
}

TimerDriver DrivenBy(ScheduleCursor *cursor) {
    TimerDriver driver;
    driver.comesAt = [](intptr_t state, int32_t tick) {
        return reinterpret_cast<ScheduleCursor *>(state)->ComesAt(tick);
    };
    driver.state = reinterpret_cast<intptr_t>(cursor);
    return driver;
}

} // namespace bobbin
