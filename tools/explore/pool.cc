// pool.cc -- worker processes and their pipes.
#include "tools/explore/pool.h"

#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <new>

namespace explore {

namespace {

// How long the parent waits for an answer before it calls waiting().
constexpr int WaitingMilliseconds = 100;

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

[[noreturn]] void Serve(int in, int out,
                        const std::function<std::string(const std::string &)> &work,
                        const std::function<std::string()> &finish) {
    std::string buffer, job;
    while (ReadLine(in, buffer, &job)) {
        if (job == "\x04") {                         // the end
            WriteAll(out, "\x04" + finish() + "\n"); // told apart from answers to jobs
            break;
        }
        if (!WriteAll(out, work(job) + "\n"))
            break;
    }
    std::fflush(nullptr);
    _exit(0);
}

// A write to a worker that has died must fail, not end the explorer.
struct sigaction ignoringPipes, beforePool;

} // namespace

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

Pool::Pool(int count, std::function<std::string(const std::string &)> work,
           std::function<std::string()> finish) {
    if (count <= 1) {
        counters = 1;
        runsDone = new Counter[1]{{{0}}};
        this->work = std::move(work);
        this->finish = std::move(finish);
        inProcess = true;
        return;
    }
    counters = static_cast<size_t>(count);
    void *shared = mmap(nullptr, counters * sizeof(Counter), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED)
        throw std::runtime_error("bobbin-explore: no memory to share with the workers");
    runsDone = static_cast<Counter *>(shared);
    for (size_t i = 0; i < counters; i++)
        new (&runsDone[i]) Counter{{0}};
    ignoringPipes.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignoringPipes, &beforePool);
    std::fflush(nullptr);
    for (int i = 0; i < count; i++) {
        int down[2], up[2];
        if (pipe(down) != 0 || pipe(up) != 0)
            throw std::runtime_error("bobbin-explore: no pipe for a worker");
        pid_t pid = fork();
        if (pid < 0)
            throw std::runtime_error("bobbin-explore: cannot fork a worker");
        if (pid == 0) {
            slot = static_cast<size_t>(i);
            close(down[1]);
            close(up[0]);
            for (const Worker &other : workers) {
                close(other.toWorker);
                close(other.fromWorker);
            }
            Serve(down[0], up[1], work, finish);
        }
        close(down[0]);
        close(up[1]);
        workers.push_back({pid, down[1], up[0], "", true});
    }
}

Pool::~Pool() {
    if (!finished)
        Finish();
    if (inProcess)
        delete[] runsDone;
    else
        munmap(runsDone, counters * sizeof(Counter));
}

long Pool::RunsDone() const {
    long sum = 0;
    for (size_t i = 0; i < counters; i++)
        sum += runsDone[i].value.load(std::memory_order_relaxed);
    return sum;
}

void Pool::Reap(Worker &worker) {
    if (!worker.alive)
        return;
    worker.alive = false;
    close(worker.toWorker);
    close(worker.fromWorker);
    int status;
    waitpid(worker.pid, &status, 0);
}

void Pool::Died(Worker &worker) {
    int status = 0;
    worker.alive = false;
    close(worker.toWorker);
    close(worker.fromWorker);
    waitpid(worker.pid, &status, 0);
    std::string how = WIFSIGNALED(status)
                          ? std::string("killed by signal ") + std::to_string(WTERMSIG(status)) +
                                " (" + strsignal(WTERMSIG(status)) + ")"
                          : "ended with status " + std::to_string(WEXITSTATUS(status));
    throw WorkerDied("a worker process " + how + " before it answered");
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
    // Jobs go to the workers in turn; each worker's answers come back in the
    // order it was given them.
    std::vector<std::deque<size_t>> given(workers.size());
    std::map<size_t, std::string> early; // answers ahead of the next to report
    size_t nextJob = 0, nextAnswer = 0, outstanding = 0;
    bool stopping = false;
    auto hand = [&](size_t w) {
        while (!stopping && nextJob < count && given[w].size() < ahead) {
            if (!WriteAll(workers[w].toWorker, job(nextJob) + "\n"))
                Died(workers[w]);
            given[w].push_back(nextJob++);
            outstanding++;
        }
    };
    for (size_t w = 0; w < workers.size(); w++)
        hand(w);
    while (outstanding > 0) {
        std::vector<pollfd> fds;
        for (const Worker &worker : workers)
            fds.push_back({worker.fromWorker, POLLIN, 0});
        if (poll(fds.data(), fds.size(), WaitingMilliseconds) == 0) {
            if (waiting && !stopping && !waiting())
                stopping = true;
            continue;
        }
        for (size_t w = 0; w < workers.size(); w++) {
            if (fds[w].revents == 0)
                continue;
            char chunk[65536];
            ssize_t n = read(workers[w].fromWorker, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                Died(workers[w]);
            workers[w].pending.append(chunk, static_cast<size_t>(n));
            size_t end;
            while ((end = workers[w].pending.find('\n')) != std::string::npos) {
                early[given[w].front()] = workers[w].pending.substr(0, end);
                workers[w].pending.erase(0, end + 1);
                given[w].pop_front();
                outstanding--;
            }
            hand(w);
        }
        while (!early.empty() && early.begin()->first == nextAnswer) {
            if (!stopping && !answer(nextAnswer, early.begin()->second))
                stopping = true;
            early.erase(early.begin());
            nextAnswer++;
        }
    }
}

std::vector<std::string> Pool::Finish() {
    finished = true;
    if (inProcess)
        return {finish()};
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
