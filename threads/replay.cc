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

#include "machine/interrpt.h"
#include "machine/stats.h"
#include "threads/number.h"
#include "threads/observe.h"
#include "threads/schedule.h"
#include "threads/system.h"

namespace bobbin {

namespace {

// Any-order packing: the tick above 32 bits, the access in the 20 bits
// below them, the thread plus one in the lowest 12.
constexpr int AccessShift = 12;
constexpr int64_t ThreadMask = (1 << AccessShift) - 1;
constexpr int64_t AccessMask = (int64_t{1} << 20) - 1;

std::string PreemptionText(const Schedule &schedule, size_t i) {
    std::string text = std::to_string(schedule.preemptions[i]);
    Handoff handoff = schedule.HandoffOf(i);
    if (handoff.access > 0)
        text += "." + std::to_string(handoff.access);
    if (handoff.thread >= 0)
        text += ">" + std::to_string(handoff.thread);
    return text;
}

// ReadPreemption() reads "TICK", or in the any-order model "TICK[.ACCESS][>THREAD]".
bool ReadPreemption(const std::string &word, bool anyOrder, int32_t *tick, Handoff *handoff) {
    long value;
    size_t to = anyOrder ? word.find('>') : std::string::npos;
    std::string point = word.substr(0, to);
    size_t dot = anyOrder ? point.find('.') : std::string::npos;
    if (!ReadNumber(point.substr(0, dot), 1, INT32_MAX, &value))
        return false;
    *tick = static_cast<int32_t>(value);
    *handoff = Handoff();
    if (dot != std::string::npos) {
        if (!ReadNumber(point.substr(dot + 1), 1, AccessMask, &value))
            return false;
        handoff->access = static_cast<int32_t>(value);
    }
    if (to != std::string::npos) {
        if (!ReadNumber(word.substr(to + 1), 0, ThreadMask - 1, &value))
            return false;
        handoff->thread = static_cast<int32_t>(value);
    }
    return true;
}

bool Before(int32_t tick, Handoff handoff, int32_t lastTick, Handoff last) {
    return tick < lastTick || (tick == lastTick && handoff.access <= last.access);
}

} // namespace

int64_t PackedPreemption(const Schedule &schedule, size_t i) {
    return PackedPreemption(schedule.preemptions[i], schedule.HandoffOf(i));
}

int64_t PackedPreemption(int32_t tick, Handoff handoff) {
    return int64_t{tick} << 32 | int64_t{handoff.access} << AccessShift | (handoff.thread + 1);
}

void UnpackPreemption(int64_t packed, Schedule *schedule) {
    Handoff handoff{static_cast<int32_t>(packed >> AccessShift & AccessMask),
                    static_cast<int32_t>(packed & ThreadMask) - 1};
    schedule->Add(static_cast<int32_t>(packed >> 32), handoff);
}

std::string ScheduleString(const Schedule &schedule) {
    std::string text =
        (schedule.anyOrder ? "any-order seed " : "seed ") + std::to_string(schedule.seed) + ":";
    if (schedule.preemptions.empty())
        return text + " none";
    for (size_t i = 0; i < schedule.preemptions.size(); i++)
        text += " " + PreemptionText(schedule, i);
    return text;
}

bool ParseSchedule(const std::string &text, Schedule *schedule, std::string *error) {
    std::istringstream words(text);
    std::string word;
    long value;
    Schedule read;
    bool seedWord = static_cast<bool>(words >> word);
    if (seedWord && word == "any-order") {
        read.anyOrder = true;
        seedWord = static_cast<bool>(words >> word);
    }
    if (!seedWord || word != "seed" || !(words >> word) || word.empty() || word.back() != ':' ||
        !ReadNumber(word.substr(0, word.size() - 1), 0, 65535, &value)) {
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
        int32_t tick;
        Handoff handoff;
        if (none || !ReadPreemption(word, read.anyOrder, &tick, &handoff)) {
            *error = "\"" + word + "\" is not a " + (read.anyOrder ? "preemption" : "tick");
            return false;
        }
        if (!read.preemptions.empty() && Before(tick, handoff, read.preemptions.back(),
                                                read.HandoffOf(read.preemptions.size() - 1))) {
            *error = "the ticks must rise: " + word + " after " +
                     PreemptionText(read, read.preemptions.size() - 1);
            return false;
        }
        read.Add(tick, handoff);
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

// FitsThisBuild() tells whether this build can follow schedule: only the
// race-checking build has shared accesses to preempt at, and a replay
// without them would quietly be another run.
bool FitsThisBuild(const Schedule &schedule, std::string *error) {
#if !BOBBIN_RACES
    for (const Handoff &handoff : schedule.handoffs)
        if (handoff.access > 0) {
            *error = "its preemptions at shared accesses come only in the race-checking build "
                     "(bobbin-explore-races --replay)";
            return false;
        }
#endif
    (void)schedule;
    (void)error;
    return true;
}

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
    if (read && ParseScheduleFile(text, file, error) && FitsThisBuild(file->schedule, error))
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

int32_t ScheduleCursor::HandoffAt(int32_t tick, int32_t access) {
    // A point the run never reached (it went idle past it) is passed by.
    while (next < ticks->size() &&
           ((*ticks)[next] < tick ||
            ((*ticks)[next] == tick && schedule->HandoffOf(next).access < access)))
        next++;
    if (next < ticks->size() && (*ticks)[next] == tick &&
        schedule->HandoffOf(next).access == access)
        return schedule->HandoffOf(next++).thread;
    return NoHandoff;
}

void PreemptAtAccess(int32_t thread) {
    // Interrupts stay off up to the switch: turned on in between, they
    // would tick, and the tick's own choice come before this one.
    IntStatus old = interruptObj->SetLevel(IntOff);
    if (thread >= 0)
        scheduler->MoveToFront(thread);
    ObserveMachine(EventKind::Preemption);
    currentThread->Yield();
    interruptObj->SetLevel(old);
}

namespace {

// Followed is what a schedule's own run follows it by, in the any-order
// model: one run at a time, as the machine.
struct Followed {
    ScheduleCursor *cursor = nullptr;
    int32_t tick = -1;
    int32_t accesses = 0;
} followed;

bool FollowTick(intptr_t state, int32_t tick) {
    ScheduleCursor *cursor = reinterpret_cast<ScheduleCursor *>(state);
    followed.tick = tick;
    followed.accesses = 0;
    int32_t thread = cursor->HandoffAt(tick, 0);
    if (thread >= 0)
        scheduler->MoveToFront(thread);
    return thread != NoHandoff;
}

void FollowAccess() {
    int32_t tick = stats->totalTicks;
    if (tick != followed.tick) {
        followed.tick = tick;
        followed.accesses = 0;
    }
    int32_t thread = followed.cursor->HandoffAt(tick, ++followed.accesses);
    if (thread != NoHandoff && scheduler->OldestReady() != nullptr)
        PreemptAtAccess(thread);
}

} // namespace

AccessPoint AccessPointsOf(ScheduleCursor *cursor) {
    followed = Followed{cursor};
    return FollowAccess;
}

TimerDriver DrivenBy(ScheduleCursor *cursor) {
    TimerDriver driver;
    if (cursor->AnyOrder()) {
        driver.comesAt = FollowTick;
        driver.state = reinterpret_cast<intptr_t>(cursor);
        return driver;
    }
    driver.comesAt = [](intptr_t state, int32_t tick) {
        return reinterpret_cast<ScheduleCursor *>(state)->ComesAt(tick);
    };
    driver.state = reinterpret_cast<intptr_t>(cursor);
    return driver;
}

} // namespace bobbin
