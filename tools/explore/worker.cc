// worker.cc -- a worker's jobs: the runs they name, the limits checked
// before each, and their answers.
#include "tools/explore/worker.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <set>
#include <tuple>

#include "tools/explore/pool.h"

namespace explore {

namespace {

using Clock = std::chrono::steady_clock;

// How often a worker beats its heart.
constexpr auto BeatEvery = std::chrono::milliseconds(20);

std::string Line(const ChoicePoint &point) {
    if (point.file != nullptr)
        return std::string(point.file) + ":" + std::to_string(point.line);
    return point.call != nullptr ? std::string("(") + point.call + ")" : "(own code)";
}

// LineOf() is Line, each text made once: a point is named by the kernel's
// and the program's literals, which live as long as the process, and a
// search preempts at the same few points over and over.
const std::string &LineOf(const ChoicePoint &point) {
    using Key = std::tuple<const char *, const char *, int>;
    static std::map<Key, std::string> made;
    // The texts last found, by where their points stand, ahead of the map:
    // its nodes stay where they are, and most preemptions fall at a few
    // lines.
    struct Seen {
        Key key;
        const std::string *text = nullptr;
    };
    static Seen seen[16];
    Key key{point.file, point.file != nullptr ? nullptr : point.call, point.line};
    uintptr_t where = reinterpret_cast<uintptr_t>(point.file != nullptr ? point.file : point.call);
    Seen &slot = seen[((where >> 3) ^ static_cast<uintptr_t>(point.line)) % 16];
    if (slot.text != nullptr && slot.key == key)
        return *slot.text;
    auto at = made.find(key);
    if (at == made.end())
        at = made.emplace(key, Line(point)).first;
    slot = Seen{key, &at->second};
    return at->second;
}

// Tally() counts one more of line: a run preempts at a few lines, so a
// list is quicker than a map, and makes no text.
void Tally(std::vector<std::pair<const std::string *, long>> &tallies, const std::string *line) {
    for (auto &[at, count] : tallies)
        if (at == line) {
            count++;
            return;
        }
    tallies.emplace_back(line, 1);
}

// Numbers() appends the numbers of a space-separated list to into.
template <class Number> void Numbers(const char *text, std::vector<Number> &into) {
    char *end;
    for (long long value; (value = std::strtoll(text, &end, 10)), end != text; text = end)
        into.push_back(static_cast<Number>(value));
}

std::vector<std::string> Fields(const std::string &line, char separator, size_t most) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t end;
         fields.size() + 1 < most && (end = line.find(separator, start)) != std::string::npos;
         start = end + 1)
        fields.push_back(line.substr(start, end - start));
    fields.push_back(line.substr(start));
    return fields;
}

template <class Number> std::string Words(const std::vector<Number> &numbers) {
    std::string words;
    for (size_t i = 0; i < numbers.size(); i++)
        words += (i > 0 ? " " : "") + std::to_string(numbers[i]);
    return words;
}

} // namespace

Schedule ScheduleFrom(const std::vector<long> &words, size_t first) {
    Schedule schedule;
    ScheduleInto(words, first, &schedule);
    return schedule;
}

void ScheduleInto(const std::vector<long> &words, size_t first, Schedule *schedule) {
    long seed = first < words.size() ? words[first] : 0;
    schedule->anyOrder = seed < 0;
    schedule->seed = static_cast<int>(seed < 0 ? -seed - 1 : seed);
    schedule->preemptions.clear();
    schedule->handoffs.clear();
    if (first + 1 < words.size())
        schedule->preemptions.reserve(words.size() - first - 1);
    for (size_t i = first + 1; i < words.size(); i++)
        if (schedule->anyOrder)
            bobbin::UnpackPreemption(words[i], schedule);
        else
            schedule->preemptions.push_back(static_cast<int32_t>(words[i]));
}

namespace {

// HighWord() and LowWord() are a packed preemption's halves, as the pool
// keeps them.
int32_t HighWord(int64_t packed) {
    return static_cast<int32_t>(static_cast<uint64_t>(packed) >> 32);
}
int32_t LowWord(int64_t packed) { return static_cast<int32_t>(packed & 0xffffffff); }

} // namespace

std::vector<int32_t> PublishedWords(const Schedule &schedule) {
    std::vector<int32_t> words;
    words.reserve(2 * schedule.preemptions.size());
    for (size_t i = 0; i < schedule.preemptions.size(); i++) {
        int64_t packed = bobbin::PackedPreemption(schedule, i);
        words.push_back(HighWord(packed));
        words.push_back(LowWord(packed));
    }
    return words;
}

Schedule PublishedSchedule(char kind, const std::vector<int32_t> &words) {
    Schedule schedule;
    schedule.seed = words.empty() ? 0 : words[0];
    schedule.anyOrder = kind == 'A';
    if (!schedule.anyOrder) {
        schedule.preemptions.assign(words.begin() + (words.empty() ? 0 : 1), words.end());
        return schedule;
    }
    for (size_t i = 1; i + 1 < words.size(); i += 2) {
        uint64_t high = static_cast<uint32_t>(words[i]), low = static_cast<uint32_t>(words[i + 1]);
        bobbin::UnpackPreemption(static_cast<int64_t>(high << 32 | low), &schedule);
    }
    return schedule;
}

void AppendScheduleWords(const Schedule &schedule, std::vector<long> *words) {
    if (!schedule.anyOrder) {
        words->push_back(schedule.seed);
        words->insert(words->end(), schedule.preemptions.begin(), schedule.preemptions.end());
        return;
    }
    words->push_back(-1L - schedule.seed);
    for (size_t i = 0; i < schedule.preemptions.size(); i++)
        words->push_back(static_cast<long>(bobbin::PackedPreemption(schedule, i)));
}

namespace {

// ChildrenOf() are the choice points of a schedule's run after its last
// preemption: each, added to it, is a schedule with one preemption more.
std::vector<int32_t> ChildrenOf(const Outcome &outcome, const Schedule &schedule) {
    int32_t last = schedule.preemptions.empty() ? 0 : schedule.preemptions.back();
    std::vector<int32_t> ticks;
    ticks.reserve(outcome.choices.size());
    for (int32_t tick : outcome.choices)
        if (tick > last)
            ticks.push_back(tick);
    return ticks;
}

// HandoffChildrenOf() is ChildrenOf in the any-order model, each packed
// (bobbin::PackedPreemption): at each choice point after the last
// preemption, a handoff to each thread ready there, or, with none ready
// but a sleeper due, the timer's own delivery.
std::vector<int64_t> HandoffChildrenOf(const Outcome &outcome, const Schedule &schedule) {
    size_t count = schedule.preemptions.size();
    int32_t lastTick = count == 0 ? 0 : schedule.preemptions.back();
    int32_t lastAccess = count == 0 ? 0 : schedule.HandoffOf(count - 1).access;
    std::vector<int64_t> children;
    Schedule one;
    one.anyOrder = true;
    const std::vector<AnyChoice> &points = outcome.anyChoices;
    for (size_t i = 0; i < points.size(); i++) {
        const AnyChoice &point = points[i];
        int32_t tick = outcome.choices[i];
        if (tick < lastTick || (tick == lastTick && point.access <= lastAccess))
            continue;
        size_t end = i + 1 < points.size() ? static_cast<size_t>(points[i + 1].readyFrom)
                                           : outcome.readyThreads.size();
        auto add = [&](int32_t thread) {
            one.preemptions.assign(1, tick);
            one.handoffs.assign(1, bobbin::Handoff{point.access, thread});
            children.push_back(bobbin::PackedPreemption(one, 0));
        };
        if (static_cast<size_t>(point.readyFrom) == end)
            add(-1);
        for (size_t r = static_cast<size_t>(point.readyFrom); r < end; r++)
            add(outcome.readyThreads[r]);
    }
    return children;
}

// AnyChildrenOf() is the children of either model: ticks in the plain one,
// packed handoffs in the any-order one; AddChild() adds one to schedule.
std::vector<int64_t> AnyChildrenOf(const Outcome &outcome, const Schedule &schedule) {
    if (schedule.anyOrder)
        return HandoffChildrenOf(outcome, schedule);
    std::vector<int32_t> ticks = ChildrenOf(outcome, schedule);
    return std::vector<int64_t>(ticks.begin(), ticks.end());
}

void AddChild(int64_t child, Schedule *schedule) {
    if (schedule->anyOrder)
        bobbin::UnpackPreemption(child, schedule);
    else
        schedule->preemptions.push_back(static_cast<int32_t>(child));
}

// RandomDecider preempts at each choice point with one probability per run.
struct RandomDecider : Decider {
    explicit RandomDecider(uint64_t seed) : random(seed) {
        // Probabilities from one half down to 1/256: few preemptions as
        // often as many.
        chance = 1.0 / static_cast<double>(2u << (random() % 8));
    }
    bool Preempt(int32_t, int32_t, int32_t) override {
        return std::uniform_real_distribution<double>(0, 1)(random) < chance;
    }
    // In the any-order model a preemption hands to any ready thread, each
    // as likely.
    int32_t Choose(const Moment &moment) override {
        if (!Preempt(moment.tick, moment.running, moment.oldestReady))
            return NoHandoff;
        if (moment.readyCount == 0)
            return -1;
        return moment.ready[random() % moment.readyCount];
    }
    std::mt19937_64 random;
    double chance;
};

// PriorityDecider gives each thread a random priority when first seen and,
// at depth - 1 random choice points among the first `steps`, drops the
// running thread's priority below every other's. A choice point preempts
// when the oldest ready thread's priority is above the running one's.
struct PriorityDecider : Decider {
    PriorityDecider(uint64_t seed, int depth, long steps) : random(seed) {
        for (int i = 1; i < depth; i++)
            changes.insert(
                static_cast<long>(random() % static_cast<uint64_t>(std::max(1L, steps))));
    }
    double PriorityOf(int32_t thread) {
        auto at = priority.find(thread);
        if (at != priority.end())
            return at->second;
        double drawn = 1 + std::uniform_real_distribution<double>(0, 1)(random);
        priority[thread] = drawn;
        return drawn;
    }
    bool Preempt(int32_t, int32_t running, int32_t oldestReady) override {
        if (changes.count(step++) != 0)
            priority[running] = -static_cast<double>(step); // below every first priority
        if (oldestReady < 0)
            return false;
        return PriorityOf(oldestReady) > PriorityOf(running);
    }
    // In the any-order model the ready thread of the highest priority
    // takes the processor when it is above the running one.
    int32_t Choose(const Moment &moment) override {
        if (changes.count(step++) != 0)
            priority[moment.running] = -static_cast<double>(step);
        int32_t best = -1;
        for (size_t i = 0; i < moment.readyCount; i++)
            if (best < 0 || PriorityOf(moment.ready[i]) > PriorityOf(best))
                best = moment.ready[i];
        if (best < 0)
            return NoHandoff;
        return PriorityOf(best) > PriorityOf(moment.running) ? best : NoHandoff;
    }
    std::mt19937_64 random;
    std::set<long> changes;
    std::map<int32_t, double> priority;
    long step = 0;
};

// Published passes a decider's choices on, and tells the pool of each
// preemption as it is decided: a run that kills its worker is known up to
// there.
struct Published : Decider {
    Published(Decider &inner, Pool *pool) : inner(inner), pool(pool) {}
    bool Preempt(int32_t tick, int32_t running, int32_t oldestReady) override {
        bool preempt = inner.Preempt(tick, running, oldestReady);
        if (preempt && pool != nullptr)
            pool->Preempting(tick);
        return preempt;
    }
    int32_t Choose(const Moment &moment) override {
        int32_t thread = inner.Choose(moment);
        if (thread != NoHandoff && pool != nullptr) {
            int64_t packed =
                bobbin::PackedPreemption(moment.tick, bobbin::Handoff{moment.access, thread});
            pool->PreemptingWords(HighWord(packed), LowWord(packed));
        }
        return thread;
    }
    Decider &inner;
    Pool *pool;
};

} // namespace

// ------------------------------------------------------------ answers
//
// Tab-separated: runs, schedules, how it ended, the failure, its place, the
// failing schedule, the children, where the preemptions fell (line and
// count, \x1f between, \x1e after each), the failing seeds' count and the
// first few, the seed with the signature, and last the message.

// ScheduleWords() is "seed tick...", or an any-order schedule's numbers
// (AppendScheduleWords).
static std::string ScheduleWords(const Schedule &schedule) {
    if (schedule.anyOrder) {
        std::vector<long> numbers;
        AppendScheduleWords(schedule, &numbers);
        return Words(numbers);
    }
    std::string words = std::to_string(schedule.seed);
    for (int32_t tick : schedule.preemptions)
        words += " " + std::to_string(tick);
    return words;
}

static long conversions = 0;

long TextConversions() { return conversions; }

Job ScheduleJob(char kind, std::vector<long> head, const Schedule &schedule) {
    Job job{kind, std::move(head)};
    // Made to its size at once: an S job's head is empty.
    job.words.reserve(job.words.size() + 1 + schedule.preemptions.size());
    AppendScheduleWords(schedule, &job.words);
    return job;
}

std::string JobLine(const Job &job) {
    conversions++;
    std::string line(1, job.kind);
    for (size_t i = 0; i < job.words.size(); i++) {
        if (job.kind == 'E' && i == 3) { // the wanted signature, all 64 bits
            char hex[24];
            std::snprintf(hex, sizeof hex, " %llx", static_cast<unsigned long long>(job.words[i]));
            line += hex;
        } else {
            line += " " + std::to_string(job.words[i]);
        }
    }
    return line;
}

Job JobOf(const std::string &line) {
    conversions++;
    Job job;
    job.kind = line.empty() ? '?' : line[0];
    job.words.reserve(16);
    if (job.kind == 'E') {
        char *end;
        const char *at = line.c_str() + 1;
        for (int i = 0; i < 3; i++, at = end)
            job.words.push_back(std::strtol(at, &end, 10));
        job.words.push_back(static_cast<long>(std::strtoull(at, nullptr, 16)));
    } else if (!line.empty()) {
        Numbers(line.c_str() + 1, job.words);
    }
    return job;
}

std::string EncodeAnswer(const Answer &answer) {
    conversions++;
    std::string line = std::to_string(answer.runs) + '\t' + std::to_string(answer.schedules) +
                       '\t' + static_cast<char>(answer.ended) + '\t' +
                       std::to_string(static_cast<int>(answer.failure)) + '\t' +
                       std::to_string(answer.failedAt) + '\t' + ScheduleWords(answer.failing) +
                       '\t' + Words(answer.children) + '\t';
    std::map<std::string, long> atLine;
    ForEachPreemptionLine(answer, [&](const std::string &at, long count) { atLine[at] += count; });
    for (const auto &[at, count] : atLine)
        line += at + '\x1f' + std::to_string(count) + '\x1e';
    line += '\t' + std::to_string(answer.failingSeeds) + '\t' + Words(answer.someFailingSeeds) +
            '\t' + std::to_string(answer.seedWithSignature) + '\t' + answer.interleavings.Text() +
            '\t' + answer.states.Text() + '\t' + Words(answer.handoffChildren) + '\t' +
            EscapeLine(answer.message);
    return line;
}

Answer DecodeAnswer(const std::string &line) {
    conversions++;
    std::vector<std::string> fields = Fields(line, '\t', 15);
    fields.resize(15);
    Answer answer;
    answer.runs = std::atol(fields[0].c_str());
    answer.schedules = std::atol(fields[1].c_str());
    answer.ended = fields[2].empty() ? Ended::Whole : static_cast<Ended>(fields[2][0]);
    answer.failure = static_cast<Failure>(std::atoi(fields[3].c_str()));
    answer.failedAt = std::atol(fields[4].c_str());
    std::vector<long> failing;
    Numbers(fields[5].c_str(), failing);
    answer.failing = ScheduleFrom(failing, 0);
    Numbers(fields[6].c_str(), answer.children);
    for (const std::string &entry : Fields(fields[7], '\x1e', std::string::npos)) {
        size_t between = entry.find('\x1f');
        if (between != std::string::npos)
            answer.preemptionsAtLine[entry.substr(0, between)] =
                std::atol(entry.c_str() + between + 1);
    }
    answer.failingSeeds = std::atol(fields[8].c_str());
    Numbers(fields[9].c_str(), answer.someFailingSeeds);
    answer.seedWithSignature = fields[10].empty() ? -1 : std::atoi(fields[10].c_str());
    answer.interleavings = DistinctCounter::FromText(fields[11]);
    answer.states = DistinctCounter::FromText(fields[12]);
    Numbers(fields[13].c_str(), answer.handoffChildren);
    answer.message = UnescapeLine(fields[14]);
    return answer;
}

// ------------------------------------------------------------ the worker

long PeakResidentMB() {
    struct rusage usage;
    if (getrusage(RUSAGE_SELF, &usage) != 0)
        return 0;
    return usage.ru_maxrss / 1024;
}

uint64_t RunSeedOf(uint32_t searchSeed, long index) {
    uint64_t z = (static_cast<uint64_t>(searchSeed) << 40) + static_cast<uint64_t>(index) +
                 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

Worker::Worker(const Target &target, const Settings &settings, const Limits &limits,
               Clock::time_point start, long memoryShareMB)
    : target(target), settings(settings), limits(limits),
      deadline(start + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(limits.seconds))),
      memoryShareMB(memoryShareMB), lastBeat(start) {
    this->settings.hashStates = limits.countStates;
    // A worker's runs are judged, never shown.
    this->settings.outputRead = false;
}

void Worker::Serve(Pool *pool, std::function<void()> heartbeat) {
    this->pool = pool;
    this->heartbeat = std::move(heartbeat);
}

const Outcome &Worker::Run(const Schedule &schedule) {
    if (pool != nullptr && schedule.anyOrder)
        pool->WillRun('A', schedule.seed, PublishedWords(schedule));
    else if (pool != nullptr)
        pool->WillRun('S', schedule.seed, schedule.preemptions);
    RunSchedule(target, schedule, settings, kept);
    return kept;
}

// MayRun() says whether one more run may be made, checking the job's cap,
// the clock and the memory (every few runs: a look costs a system call).
bool Worker::MayRun(Answer &answer, long cap) {
    if (cap > 0 && answer.runs >= cap) {
        answer.ended = Ended::Cap;
        return false;
    }
    // The clock is read only for a time limit or a heartbeat to keep.
    Clock::time_point now = limits.seconds > 0 || heartbeat ? Clock::now() : Clock::time_point();
    if (limits.seconds > 0 && now >= deadline) {
        answer.ended = Ended::Time;
        return false;
    }
    if (memoryShareMB > 0 && ++runsSinceLook >= runsBetweenLooks) {
        runsSinceLook = 0;
        long peak = PeakResidentMB();
        runsBetweenLooks = peak != lastPeakMB
                               ? FewestRunsBetweenLooks
                               : std::min(2 * runsBetweenLooks, MostRunsBetweenLooks);
        lastPeakMB = peak;
        if (baseMB < 0) // a forked worker starts from what its parent held then
            baseMB = peak;
        if (peak - baseMB > memoryShareMB) {
            answer.ended = Ended::Memory;
            return false;
        }
    }
    if (heartbeat && now - lastBeat >= BeatEvery) {
        lastBeat = now;
        heartbeat();
    }
    return true;
}

// Ran() counts one run; a searched schedule is counted as one, its
// interleaving and its preemptions noted, and its failure kept. False
// when it failed.
bool Worker::Ran(const Outcome &outcome, const Schedule &schedule, bool searched, Answer &answer) {
    answer.runs++;
    if (pool != nullptr)
        pool->CountRun();
    if (!searched)
        return true;
    answer.schedules++;
    answer.interleavings.Insert(outcome.signature);
    for (uint64_t state : outcome.stateHashes)
        answer.states.Insert(state);
    for (const ChoicePoint &point : outcome.preempted)
        Tally(answer.preemptionsAtLineText, &LineOf(point));
    if (outcome.failure == Failure::None)
        return true;
    if (answer.failure == Failure::None) {
        answer.failure = outcome.failure;
        answer.failedAt = answer.runs;
        answer.failing = schedule;
        answer.message = outcome.message;
    }
    return false;
}

// Descend() searches the schedules at and below schedule with bound
// preemptions, in order: those above the bound are run again only for
// their children. False once the job must end.
bool Worker::Descend(Schedule &schedule, int bound, long cap, Answer &answer) {
    if (!MayRun(answer, cap))
        return false;
    bool searched = static_cast<int>(schedule.preemptions.size()) == bound;
    // The children are copied out: the runs below them overwrite the outcome.
    std::vector<int64_t> children;
    {
        const Outcome &outcome = Run(schedule);
        if (!Ran(outcome, schedule, searched, answer))
            return false;
        if (searched)
            return true;
        children = AnyChildrenOf(outcome, schedule);
    }
    for (int64_t child : children) {
        AddChild(child, &schedule);
        bool more = Descend(schedule, bound, cap, answer);
        schedule.DropLast();
        if (!more)
            return false;
    }
    return true;
}

// Below() is a D job: the schedule's children first to first + count - 1,
// each searched down to the bound.
void Worker::Below(std::vector<long> &words, Answer &answer) {
    int bound = static_cast<int>(words[0]);
    long cap = words[1], first = words[2], count = words[3];
    Schedule schedule = ScheduleFrom(words, 4);
    if (!MayRun(answer, cap))
        return;
    std::vector<int64_t> children;
    {
        const Outcome &outcome = Run(schedule);
        Ran(outcome, schedule, false, answer);
        children = AnyChildrenOf(outcome, schedule);
    }
    long end = std::min(first + count, static_cast<long>(children.size()));
    for (long i = first; i < end; i++) {
        AddChild(children[static_cast<size_t>(i)], &schedule);
        bool more = Descend(schedule, bound, cap, answer);
        schedule.DropLast();
        if (!more)
            return;
    }
}

void Worker::Randomly(bool pct, std::vector<long> &words, Answer &answer) {
    long cap = words[0], first = words[1], count = words[2];
    for (long index = first; index < first + count && MayRun(answer, cap); index++) {
        uint64_t runSeed = RunSeedOf(limits.seed, index);
        int dataSeed = static_cast<int>(runSeed >> 48); // the program's draws vary too
        std::unique_ptr<Decider> decider;
        if (pct)
            decider =
                std::make_unique<PriorityDecider>(runSeed, static_cast<int>(words[3]), words[4]);
        else
            decider = std::make_unique<RandomDecider>(runSeed);
        Schedule made;
        if (pool != nullptr)
            pool->WillRun(settings.anyOrder ? 'A' : 'S', dataSeed, {});
        Published published(*decider, pool);
        RunDecided(target, dataSeed, published, settings, &made, kept);
        if (!Ran(kept, made, true, answer))
            return;
    }
}

void Worker::Seeds(std::vector<long> &words, Answer &answer) {
    long cap = words[0], first = words[1], count = words[2];
    uint64_t wanted = static_cast<uint64_t>(words[3]);
    for (long seed = first; seed < first + count && MayRun(answer, cap); seed++) {
        if (pool != nullptr)
            pool->WillRun('E', static_cast<int32_t>(seed), {});
        Outcome outcome = RunSeed(target, static_cast<int>(seed), settings);
        if (!Ran(outcome, Schedule{static_cast<int>(seed), {}}, true, answer)) {
            answer.failingSeeds++;
            if (answer.someFailingSeeds.size() < SomeFailingSeeds)
                answer.someFailingSeeds.push_back(static_cast<int>(seed));
        }
        if (answer.seedWithSignature < 0 && wanted != 0 && outcome.signature == wanted)
            answer.seedWithSignature = static_cast<int>(seed);
    }
}

Answer Worker::DoSchedule(const Schedule &schedule) {
    Answer answer;
    if (MayRun(answer, 0)) {
        const Outcome &outcome = Run(schedule);
        Ran(outcome, schedule, true, answer);
        if (schedule.anyOrder)
            answer.handoffChildren = HandoffChildrenOf(outcome, schedule);
        else
            answer.children = ChildrenOf(outcome, schedule);
    }
    return answer;
}

Answer Worker::Do(const Job &job) {
    char kind = job.kind;
    if (kind == 'S') {
        ScheduleInto(job.words, 0, &scheduleRoom);
        return DoSchedule(scheduleRoom);
    }
    // The parts of a job below take and change its numbers.
    std::vector<long> words = job.words;
    Answer answer;
    if (kind == 'C') {
        Schedule schedule = ScheduleFrom(words, 0);
        answer.children = ChildrenOf(Run(schedule), schedule);
    } else if (kind == 'D' && words.size() >= 5) {
        Below(words, answer);
    } else if ((kind == 'R' && words.size() >= 3) || (kind == 'P' && words.size() >= 5)) {
        Randomly(kind == 'P', words, answer);
    } else if (kind == 'E' && words.size() >= 4) {
        Seeds(words, answer);
    }
    return answer;
}

} // namespace explore
