// pool.cc -- worker processes and their pipes.
#include "tools/explore/pool.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <stdexcept>

namespace explore {

namespace {

// JobsAhead is how many jobs a worker is given before its first answer is
// back: enough to keep it busy while the parent reads.
constexpr size_t JobsAhead = 16;

void WriteAll(int fd, const std::string &text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0)
            throw std::runtime_error("bobbin-explore: a worker's pipe broke");
        done += static_cast<size_t>(n);
    }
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
        if (job == "\x04") { // the end
            WriteAll(out, finish() + "\n");
            break;
        }
        WriteAll(out, work(job) + "\n");
    }
    std::fflush(nullptr);
    _exit(0);
}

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
        this->work = std::move(work);
        this->finish = std::move(finish);
        inProcess = true;
        return;
    }
    std::fflush(nullptr);
    for (int i = 0; i < count; i++) {
        int down[2], up[2];
        if (pipe(down) != 0 || pipe(up) != 0)
            throw std::runtime_error("bobbin-explore: no pipe for a worker");
        pid_t pid = fork();
        if (pid < 0)
            throw std::runtime_error("bobbin-explore: cannot fork a worker");
        if (pid == 0) {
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
        workers.push_back({pid, down[1], up[0], ""});
    }
}

Pool::~Pool() {
    if (!finished)
        Finish();
}

void Pool::Run(const std::vector<std::string> &jobs,
               const std::function<bool(size_t, const std::string &)> &answer) {
    if (inProcess) {
        for (size_t i = 0; i < jobs.size(); i++)
            if (!answer(i, work(jobs[i])))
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
        while (!stopping && nextJob < jobs.size() && given[w].size() < JobsAhead) {
            WriteAll(workers[w].toWorker, jobs[nextJob] + "\n");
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
        poll(fds.data(), fds.size(), -1);
        for (size_t w = 0; w < workers.size(); w++) {
            if (fds[w].revents == 0)
                continue;
            char chunk[65536];
            ssize_t n = read(workers[w].fromWorker, chunk, sizeof chunk);
            if (n <= 0)
                throw std::runtime_error("bobbin-explore: a worker died");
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
        WriteAll(worker.toWorker, "\x04\n");
        std::string line;
        answers.push_back(ReadLine(worker.fromWorker, worker.pending, &line) ? line : "");
        close(worker.toWorker);
        close(worker.fromWorker);
        int status;
        waitpid(worker.pid, &status, 0);
    }
    return answers;
}

} // namespace explore
