// explore_death_test.cc -- the explorer's workers die without taking the
// search with them: a worker killed from outside is replaced and the search
// ends as it would have; a run that kills its process is the program's
// crash, kept in a schedule that replays to it; SIGTERM ends the explorer
// at once, its workers with it, with what it had searched said.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness.h"

namespace {

// The hook that has the first worker to reach its 20th run kill itself.
const char *const KillOneWorker = "BOBBIN_EXPLORE_TEST_KILL_WORKER_AT=20";

// Field() is the text of a JSON report's top-level field, as printed.
std::string Field(const std::string &json, const std::string &name) {
    size_t at = json.find("\"" + name + "\": ");
    if (at == std::string::npos)
        return "(none)";
    at += name.size() + 4;
    size_t end = json[at] == '"' ? json.find('"', at + 1) + 1 : json.find_first_of(",}", at);
    return json.substr(at, end - at);
}

std::string TemporaryFile(const char *name) {
    return testing::TempDir() + "/" + name + "-" + std::to_string(getpid());
}

// A worker killed from outside, once, mid-search: the search goes on and
// comes to the same verdict, schedule and counts, and says it lost one.
TEST(ExplorerDeaths, AWorkerKilledFromOutsideIsReplacedAndTheSearchEndsTheSame) {
    struct Case {
        const char *program;
        const char *bound;
    };
    for (Case each : {Case{"philosophers", "2"}, Case{"philosophers3_broken", "3"}}) {
        std::vector<std::string> command = {BOBBIN_EXPLORE_EXE, each.program, "--bounded",
                                            each.bound,         "--jobs",     "3",
                                            "--json",           "--out",      "/dev/null"};
        harness::Outcome calm = harness::RunCommand(command);
        command.insert(command.begin(), {"env", KillOneWorker});
        harness::Outcome killed = harness::RunCommand(command);
        SCOPED_TRACE(each.program);
        ASSERT_TRUE(calm.exitedWith(0) || calm.exitedWith(1)) << calm.describe() << calm.err;
        EXPECT_EQ(killed.waitStatus, calm.waitStatus) << killed.err;
        for (const char *name : {"found", "failure", "schedule", "runs", "interleavings",
                                 "schedules", "completed_bound", "runs_to_failure"})
            EXPECT_EQ(Field(killed.out, name), Field(calm.out, name)) << name;
        EXPECT_EQ(Field(calm.out, "workers_replaced"), "0");
        EXPECT_EQ(Field(killed.out, "workers_replaced"), "1");
        EXPECT_NE(killed.err.find("1 worker was lost (killed from outside) and replaced"),
                  std::string::npos)
            << killed.err;
    }
}

// A run that kills its own process, as no handler can catch: the search
// calls it a crash, says how the process ended, and keeps a schedule whose
// replay ends the same way, in both models (an any-order run is made again
// with its handoffs).
TEST(ExplorerDeaths, ARunThatKillsItsProcessIsACrashWithAScheduleThatReplaysToIt) {
    std::string file = TemporaryFile("handoff_killed.schedule");
    const std::vector<std::vector<std::string>> searches = {{"--bounded", "2"},
                                                            {"--random"},
                                                            {"--any-order", "--bounded", "2"},
                                                            {"--any-order", "--random"}};
    for (const std::vector<std::string> &search : searches) {
        std::vector<std::string> command = {BOBBIN_EXPLORE_EXE, "handoff_killed"};
        command.insert(command.end(), search.begin(), search.end());
        command.insert(command.end(), {"--jobs", "2", "--json", "--out", file});
        harness::Outcome run = harness::RunCommand(command);
        std::string words;
        for (const std::string &word : search)
            words += word + " ";
        SCOPED_TRACE(words);
        EXPECT_TRUE(run.exitedWith(1)) << run.describe() << run.err;
        EXPECT_EQ(Field(run.out, "failure"), "\"crash\"") << run.out;
        EXPECT_NE(Field(run.out, "message").find("killed by signal 9 (SIGKILL)"), std::string::npos)
            << run.out;
        EXPECT_EQ(Field(run.out, "workers_replaced"), "0");
        EXPECT_EQ(Field(run.out, "schedule_written"), "true");
        EXPECT_NE(run.err.find("in a worker and again in a fresh process"), std::string::npos)
            << run.err;
        std::ifstream kept(file);
        std::ostringstream text;
        text << kept.rdbuf();
        std::string schedule = Field(run.out, "schedule");
        schedule = schedule.substr(1, schedule.size() - 2);
        // JSON writes an any-order handoff's '>' escaped.
        for (size_t at; (at = schedule.find("\\u003e")) != std::string::npos;)
            schedule.replace(at, 6, ">");
        EXPECT_NE(text.str().find(schedule), std::string::npos) << text.str();
        harness::Outcome replay = harness::RunCommand({BOBBIN_EXPLORE_EXE, "--replay", file});
        EXPECT_TRUE(replay.killedBy(SIGKILL)) << replay.describe();
    }
    std::remove(file.c_str());
}

// ChildrenOf() are a process's children, from each process's stat in /proc.
std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> children;
    DIR *proc = opendir("/proc");
    for (dirent *entry; proc != nullptr && (entry = readdir(proc)) != nullptr;) {
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos)
            continue;
        std::istringstream fields(line.substr(line.rfind(')') + 1));
        char state;
        pid_t ppid = 0;
        if (fields >> state >> ppid && ppid == parent)
            children.push_back(static_cast<pid_t>(std::atoi(entry->d_name)));
    }
    if (proc != nullptr)
        closedir(proc);
    return children;
}

// SIGTERM to an explorer in a long search: it ends within a second with
// 143, says how far it got, and leaves none of its workers running.
TEST(ExplorerDeaths, SigtermEndsTheSearchAtOnceWithItsWorkersAndSaysHowFarItGot) {
    using Clock = std::chrono::steady_clock;
    std::string out = TemporaryFile("interrupted.out");
    pid_t explorer = fork();
    ASSERT_GE(explorer, 0);
    if (explorer == 0) {
        if (freopen(out.c_str(), "w", stdout) == nullptr || dup2(fileno(stdout), 2) < 0)
            _exit(99);
        execl(BOBBIN_EXPLORE_EXE, BOBBIN_EXPLORE_EXE, "philosophers", "--bounded", "9", "--jobs",
              "3", static_cast<char *>(nullptr));
        _exit(98);
    }
    // The workers and the fresh runs' process: four children once it searches.
    std::vector<pid_t> children;
    for (auto until = Clock::now() + std::chrono::seconds(10);
         children.size() < 4 && Clock::now() < until;
         std::this_thread::sleep_for(std::chrono::milliseconds(20)))
        children = ChildrenOf(explorer);
    ASSERT_EQ(children.size(), 4u);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(explorer, SIGTERM);
    Clock::time_point sent = Clock::now();
    int status = 0;
    while (waitpid(explorer, &status, WNOHANG) == 0 &&
           Clock::now() - sent < std::chrono::seconds(5))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    double seconds = std::chrono::duration<double>(Clock::now() - sent).count();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 143);
    EXPECT_LT(seconds, 1.5);
    for (pid_t child : children)
        EXPECT_EQ(kill(child, 0), -1) << "child " << child << " is left";
    std::ifstream said(out);
    std::ostringstream text;
    text << said.rdbuf();
    EXPECT_NE(text.str().find("interrupted after "), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("bounded search of philosophers: "), std::string::npos);
    EXPECT_NE(text.str().find("stopped by SIGTERM"), std::string::npos);
    std::remove(out.c_str());
}

} // namespace
