// pool.cc -- worker processes, their pipes, the runs they publish, and
// their replacement when they die.
#include "tools/explore/pool.h"

#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>

#include "tools/explore/interrupt.h"

namespace explore {

namespace {

using Clock = std::chrono::steady_clock;

// How long the parent waits for an answer before it calls waiting().
constexpr int WaitingMilliseconds = 100;

// More workers than this killed from outside within the window stop the
// search: something is killing them as fast as they are made.
constexpr size_t MostReplaced = 4;
constexpr auto ReplacedWindow = std::chrono::seconds(10);

// The test hook: a worker's run, counted from 1 in its own slot, at which
// the first worker to reach it kills itself, as an outsider would.
constexpr const char *KillHook = "BOBBIN_EXPLORE_TEST_KILL_WORKER_AT";

// WriteAll() writes text whole; false when the reader has gone.
bool WriteAll(int fd, const std::string &text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// ReadLine() reads one line from fd, keeping what comes after it in buffer;
// false at the end of input.
bool ReadLine(int fd, std::string &buffer, std::string *line) {
    for (;;) {
        size_t end = buffer.find('\n');
        if (end != std::string::npos) {
            *line = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            return true;
        }
        char chunk[65536];
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        buffer.append(chunk, static_cast<size_t>(n));
    }
}

// Serve() is a worker's whole life; starting() is told as each job begins.
[[noreturn]] void Serve(int in, int out,
                        const std::function<std::string(const std::string &)> &work,
                        const std::function<std::string()> &finish,
                        const std::function<void()> &starting) {
    std::string buffer, job;
    while (ReadLine(in, buffer, &job)) {
        if (job == "\x04") {                         // the end
            WriteAll(out, "\x04" + finish() + "\n"); // told apart from answers to jobs
            break;
        }
        starting();
        if (!WriteAll(out, work(job) + "\n"))
            break;
    }
    std::fflush(nullptr);
    _exit(0);
}

// A write to a worker that has died must fail, not end the explorer.
struct sigaction ignoringPipes, beforePool;

const char *SignalName(int signal) {
    switch (signal) {
    case SIGKILL:
        return "SIGKILL";
    case SIGSEGV:
        return "SIGSEGV";
    case SIGABRT:
        return "SIGABRT";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    case SIGQUIT:
        return "SIGQUIT";
    case SIGPIPE:
        return "SIGPIPE";
    case SIGTRAP:
        return "SIGTRAP";
    case SIGSYS:
        return "SIGSYS";
    case SIGXCPU:
        return "SIGXCPU";
    }
    return nullptr;
}

} // namespace

// Slot is what a worker is running. It writes the slot only between its
// sequence made odd and made even again, so a slot found with an even
// sequence after the worker's death was written whole.
struct alignas(64) Pool::Slot {
    static constexpr uint32_t Most = 512; // words; a longer run's schedule is not kept
    std::atomic<uint32_t> sequence;
    uint32_t count; // words published, possibly more than Most
    char kind;
    long runsAtJobStart; // the worker's count of runs when its job began
    int32_t words[Most];

    void Open() {
        sequence.store(sequence.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
    }
    void Close() {
        sequence.store(sequence.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }
    void Add(int32_t word) {
        if (count < Most)
            words[count] = word;
        count++;
    }
};

std::string HowItEnded(int status) {
    if (WIFSIGNALED(status)) {
        int signal = WTERMSIG(status);
        const char *name = SignalName(signal);
        return "killed by signal " + std::to_string(signal) +
               (name != nullptr ? std::string(" (") + name + ")" : "");
    }
    return "ended with status " + std::to_string(WEXITSTATUS(status));
}

std::string EscapeLine(const std::string &text) {
    std::string line;
    for (char c : text) {
        if (c == '\\')
            line += "\\\\";
        else if (c == '\n')
            line += "\\n";
        else
            line += c;
    }
    return line;
}

std::string UnescapeLine(const std::string &line) {
    std::string text;
    for (size_t i = 0; i < line.size(); i++) {
        if (line[i] == '\\' && i + 1 < line.size()) {
            text += line[i + 1] == 'n' ? '\n' : line[i + 1];
            i++;
        } else {
            text += line[i];
        }
    }
    return text;
}

size_t Pool::SharedBytes() const { return counters * (sizeof(Counter) + sizeof(Slot)) + 64; }

Pool::Pool(int count, std::function<std::string(const std::string &)> work,
           std::function<std::string()> finish)
    : work(std::move(work)), finish(std::move(finish)) {
    if (count <= 1) {
        counters = 1;
        runsDone = new Counter[1]{{{0}}};
        inProcess = true;
        return;
    }
    counters = static_cast<size_t>(count);
    void *memory =
        mmap(nullptr, SharedBytes(), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        throw std::runtime_error("bobbin-explore: no memory to share with the workers");
    runsDone = static_cast<Counter *>(memory);
    slots = reinterpret_cast<Slot *>(runsDone + counters);
    for (size_t i = 0; i < counters; i++) {
        new (&runsDone[i]) Counter{{0}};
        new (&slots[i]) Slot{};
    }
    hookFired = new (slots + counters) std::atomic<bool>(false);
    if (const char *at = std::getenv(KillHook))
        killAtRun = std::atol(at);
    ignoringPipes.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignoringPipes, &beforePool);
    // Forked at the first Run, from the process as its caller left it:
    // the work's state, the pool's place in it included.
    workers.resize(counters, Worker{0, -1, -1, "", false, {}});
}

Pool::~Pool() {
    if (!finished)
        Finish();
    if (inProcess) {
        delete[] runsDone;
        return;
    }
    if (hookFired->load()) // once in the explorer, not once in each of its searches
        unsetenv(KillHook);
    munmap(runsDone, SharedBytes());
}

// Fork() starts worker index, in a new process that dies with this one.
void Pool::Fork(size_t index) {
    int down[2], up[2];
    if (pipe(down) != 0)
        throw WorkerDied("no pipe for a worker");
    if (pipe(up) != 0) {
        close(down[0]);
        close(down[1]);
        throw WorkerDied("no pipe for a worker");
    }
    std::fflush(nullptr);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0)
        throw WorkerDied("cannot fork a worker");
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) // the parent died before the line above
            _exit(0);
        LeaveInterruptsToParent();
        slot = index;
        close(down[1]);
        close(up[0]);
        for (const Worker &other : workers)
            if (other.alive) {
                close(other.toWorker);
                close(other.fromWorker);
            }
        Slot &mine = slots[index];
        Serve(down[0], up[1], work, finish,
              [&] { mine.runsAtJobStart = runsDone[slot].value.load(std::memory_order_relaxed); });
    }
    KeepChild(pid);
    close(down[0]);
    close(up[1]);
    Worker &worker = workers[index];
    worker.pid = pid;
    worker.toWorker = down[1];
    worker.fromWorker = up[0];
    worker.pending.clear();
    worker.alive = true;
}

long Pool::RunsDone() const {
    long sum = 0;
    for (size_t i = 0; i < counters; i++)
        sum += runsDone[i].value.load(std::memory_order_relaxed);
    return sum;
}

void Pool::WillRun(char kind, int32_t seed, const std::vector<int32_t> &ticks) {
    if (slots == nullptr)
        return;
    Slot &mine = slots[slot];
    mine.Open();
    mine.kind = kind;
    mine.count = 0;
    mine.Add(seed);
    for (int32_t tick : ticks)
        mine.Add(tick);
    mine.Close();
    if (killAtRun > 0 && runsDone[slot].value.load(std::memory_order_relaxed) + 1 == killAtRun &&
        !hookFired->exchange(true))
        kill(getpid(), SIGKILL);
}

void Pool::Preempting(int32_t tick) {
    if (slots == nullptr)
        return;
    Slot &mine = slots[slot];
    mine.Open();
    mine.Add(tick);
    mine.Close();
}

void Pool::PreemptingWords(int32_t high, int32_t low) {
    if (slots == nullptr)
        return;
    Slot &mine = slots[slot];
    mine.Open();
    mine.Add(high);
    mine.Add(low);
    mine.Close();
}

// Bury() closes a dead (or ending) worker's pipes and reaps it.
int Pool::Bury(Worker &worker) {
    int status = 0;
    worker.alive = false;
    close(worker.toWorker);
    close(worker.fromWorker);
    while (waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
    }
    ForgetChild(worker.pid);
    return status;
}

void Pool::Reap(Worker &worker) {
    if (worker.alive)
        Bury(worker);
}

void Pool::KillAll() {
    for (Worker &worker : workers)
        if (worker.alive) {
            kill(worker.pid, SIGKILL);
            Bury(worker);
        }
}

Death Pool::DeathOf(size_t index, int status) const {
    const Slot &dead = slots[index];
    Death death;
    death.job = workers[index].given.empty() ? 0 : workers[index].given.front().first;
    death.status = status;
    uint32_t sequence = dead.sequence.load(std::memory_order_acquire);
    death.known = sequence % 2 == 0 && sequence > 0 && dead.count <= Slot::Most;
    if (!death.known)
        return death;
    death.kind = dead.kind;
    death.words.assign(dead.words, dead.words + dead.count);
    death.runsIntoJob =
        runsDone[index].value.load(std::memory_order_relaxed) - dead.runsAtJobStart + 1;
    return death;
}

// Round is one Run's state: the jobs handed out and the answers come back.
struct Pool::Round {
    size_t count;
    const std::function<std::string(size_t)> &job;
    size_t ahead;
    std::map<size_t, std::string> early; // answers ahead of the next to report
    size_t nextJob = 0, nextAnswer = 0, outstanding = 0;
    bool stopping = false;
};

// Hand() gives worker index jobs until it is `ahead` jobs ahead.
void Pool::Hand(Round &round, size_t index) {
    Worker &worker = workers[index];
    while (worker.alive && !round.stopping && round.nextJob < round.count &&
           worker.given.size() < round.ahead) {
        worker.given.push_back({round.nextJob, round.job(round.nextJob)});
        round.nextJob++;
        round.outstanding++;
        if (!WriteAll(worker.toWorker, worker.given.back().second + "\n")) {
            Lost(round, index);
            return;
        }
    }
}

// Read() takes what worker index has sent: answers, or its end.
void Pool::Read(Round &round, size_t index) {
    Worker &worker = workers[index];
    char chunk[65536];
    ssize_t n = read(worker.fromWorker, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR)
        return;
    if (n <= 0) {
        Lost(round, index);
        return;
    }
    worker.pending.append(chunk, static_cast<size_t>(n));
    for (size_t end; (end = worker.pending.find('\n')) != std::string::npos;) {
        round.early[worker.given.front().first] = worker.pending.substr(0, end);
        worker.pending.erase(0, end + 1);
        worker.given.pop_front();
        round.outstanding--;
    }
    Hand(round, index);
}

// Lost() deals with worker index found dead: its job answered by the judge
// when the run it died in kills any process, and a new worker in its place
// with the jobs it had; false when it is left dead (the run is stopping).
bool Pool::Lost(Round &round, size_t index) {
    Worker &worker = workers[index];
    int status = Bury(worker);
    if (InterruptedBy() != 0)
        return false;
    if (round.stopping) { // its answers would be dropped: none is awaited
        round.outstanding -= worker.given.size();
        worker.given.clear();
        return false;
    }
    std::string answer;
    bool judged = !worker.given.empty() && judge && judge(DeathOf(index, status), &answer);
    if (InterruptedBy() != 0)
        return false;
    if (judged) {
        round.early[worker.given.front().first] = answer;
        worker.given.pop_front();
        round.outstanding--;
    }
    Replace(round, index, judged ? -1 : status);
    return true;
}

// Replace() forks a new worker index and hands it the jobs the dead one had,
// in order; status is how an outsider killed the dead one (-1: none did).
void Pool::Replace(Round &round, size_t index, int status) {
    if (status != -1) {
        Clock::time_point now = Clock::now();
        replacedAt.push_back(now);
        while (now - replacedAt.front() > ReplacedWindow)
            replacedAt.pop_front();
        if (replacedAt.size() > MostReplaced)
            throw WorkerDied("workers keep dying: " + std::to_string(replacedAt.size()) +
                             " killed from outside within " +
                             std::to_string(ReplacedWindow.count()) + " s, the last " +
                             HowItEnded(status) + "; no more are started");
        replaced++;
    }
    Fork(index);
    Worker &worker = workers[index];
    for (const auto &given : worker.given)
        if (!WriteAll(worker.toWorker, given.second + "\n")) {
            Lost(round, index);
            return;
        }
    Hand(round, index);
}

void Pool::Run(size_t count, const std::function<std::string(size_t)> &job,
               const std::function<bool(size_t, const std::string &)> &answer, size_t ahead,
               const std::function<bool()> &waiting) {
    if (inProcess) {
        for (size_t i = 0; i < count; i++)
            if (!answer(i, work(job(i))))
                return;
        return;
    }
    if (InterruptedBy() != 0) {
        KillAll();
        return;
    }
    Round round{count, job, ahead, {}};
    for (size_t w = 0; w < workers.size(); w++) {
        if (!workers[w].alive) // not yet started, or left dead by a run that stopped
            Fork(w);
        Hand(round, w);
    }
    while (round.outstanding > 0) {
        std::vector<pollfd> fds;
        for (const Worker &worker : workers)
            fds.push_back({worker.alive ? worker.fromWorker : -1, POLLIN, 0});
        int ready = InterruptedBy() != 0 ? -1 : poll(fds.data(), fds.size(), WaitingMilliseconds);
        if (InterruptedBy() != 0) {
            KillAll();
            return;
        }
        if (ready == 0 && waiting && !round.stopping && !waiting())
            round.stopping = true;
        for (size_t w = 0; ready > 0 && w < workers.size(); w++)
            if (fds[w].revents != 0 && workers[w].alive)
                Read(round, w);
        while (!round.early.empty() && round.early.begin()->first == round.nextAnswer) {
            if (!round.stopping && !answer(round.nextAnswer, round.early.begin()->second))
                round.stopping = true;
            round.early.erase(round.early.begin());
            round.nextAnswer++;
        }
    }
}

std::vector<std::string> Pool::Finish() {
    finished = true;
    if (inProcess)
        return {finish()};
    if (InterruptedBy() != 0)
        KillAll();
    std::vector<std::string> answers;
    for (Worker &worker : workers) {
        // Answers to jobs dropped when a search stopped come first.
        std::string line;
        bool answered = worker.alive && WriteAll(worker.toWorker, "\x04\n");
        while (answered && (answered = ReadLine(worker.fromWorker, worker.pending, &line)) &&
               line.compare(0, 1, "\x04") != 0) {
        }
        answers.push_back(answered ? line.substr(1) : "");
        Reap(worker);
    }
    sigaction(SIGPIPE, &beforePool, nullptr);
    return answers;
}

} // namespace explore
