// model.cc -- from the recorded run to lanes, spans, holds, links and steps.
#include "tools/timeline/model.h"

#include <map>
#include <utility>

namespace timeline {

using bobbin::EventKind;
using bobbin::ObjectKind;

const char *StateName(State state) {
    switch (state) {
    case State::Ready:
        return "ready";
    case State::Running:
        return "running";
    case State::BlockedLock:
        return "lock";
    case State::BlockedCondition:
        return "condition";
    case State::BlockedSemaphore:
        return "semaphore";
    case State::Asleep:
        return "asleep";
    case State::Finished:
        return "finished";
    }
    // Reached only by a value that is none of the enumerators.
    return "?";
}

namespace {

// The interrupt controller's names of the kinds of interrupt.
const char *const intTypeNames[] = {"timer",        "disk",         "console write",
                                    "console read", "network send", "network recv"};

// Names() is what a reader calls each object: its label, else its debug
// name, with "#k" added where objects of one kind still share that (k
// counting them in order of first sight).
std::vector<std::string> Names(const Run &run) {
    // The first pass counts how many objects share a kind and name, the second numbers them. Two
    // locks called "fork" become "fork #1" and "fork #2", while a condition called "fork" beside
    // them keeps its plain name because the kind is part of the key.
    std::map<std::pair<ObjectKind, std::string>, int> count, seen;
    std::vector<std::string> names;
    for (const ObjectInfo &object : run.objects) {
        names.push_back(object.label.empty() ? object.name : object.label);
        count[{object.kind, names.back()}]++;
    }
    for (size_t k = 0; k < names.size(); k++) {
        // The key copies the name before the suffix goes on, so it still matches the one counted
        // above.
        std::pair<ObjectKind, std::string> key{run.objects[k].kind, names[k]};
        int nth = ++seen[key];
        if (count[key] > 1)
            names[k] += " #" + std::to_string(nth);
    }
    return names;
}

// Lanes() are the threads; a thread is told by its label, else by its name,
// and by what it runs where its name is not its own.
std::vector<Lane> Lanes(const Run &run) {
    // A lane's index is its thread's number, and Who(), LastSpan() and Enter() rely on that. If
    // threads 2 and 3 are both "worker" without labels, thread 2 running Run with argument 5 reads
    // "#2 worker: Run(5)"; a name nobody shares stands alone.
    std::map<std::string, int> sharing;
    for (const ThreadInfo &thread : run.threads)
        sharing[thread.name]++;
    std::vector<Lane> lanes;
    for (size_t n = 0; n < run.threads.size(); n++) {
        const ThreadInfo &thread = run.threads[n];
        Lane lane{static_cast<int32_t>(n), thread.name, "", "", {}};
        if (!thread.entry.empty())
            lane.entry = thread.entry + "(" + std::to_string(thread.argument) + ")";
        lane.who = "#" + std::to_string(n) + " ";
        if (!thread.label.empty())
            lane.who += thread.label;
        else if (sharing[thread.name] > 1 && !lane.entry.empty())
            lane.who += thread.name + ": " + lane.entry;
        else
            lane.who += thread.name;
        lanes.push_back(std::move(lane));
    }
    return lanes;
}

// Builder follows each thread's state through the records.
class Builder {
  public:
    // The builder keeps a reference to run, which must outlive it. The first record's running
    // thread becomes the owner, so output from before the first dispatch has someone to be
    // credited to.
    Builder(const Run &run) : run(run), objects(Names(run)) {
        timeline.lanes = Lanes(run);
        if (!run.records.empty())
            owner = run.records.front().running;
    }

    void Take(size_t at) {
        const Record &r = run.records[at];
        // Output comes first: it was written before this record, so it belongs to the owner as it
        // was then, and its step must precede the record's own.
        Print(at);
        if (r.what == RecordKind::LockTaken) {
            // The hold starts with both ends at this tick and no closing step (-1); the release,
            // or Finish(), fills in the rest. Here() is read before AddStep() so that it gives the
            // index of the "lock" step itself.
            open[r.object] = Hold{r.thread, Object(r.object), r.tick, r.tick, Here(), -1, true};
            AddStep(r.tick, r.thread, "lock", Who(r.thread) + " takes lock " + Object(r.object));
        } else if (r.what == RecordKind::LockReleased) {
            auto held = open.find(r.object);
            // A release whose taking was not recorded still gets its step, but no hold is drawn
            // for it.
            if (held != open.end()) {
                Hold hold = held->second;
                hold.to = r.tick;
                hold.toStep = Here();
                hold.open = false;
                timeline.holds.push_back(hold);
                open.erase(held);
            }
            AddStep(r.tick, r.thread, "unlock",
                    Who(r.thread) + " gives back lock " + Object(r.object));
        } else {
            KernelEvent(r);
        }
        timeline.end = r.tick;
    }

    Timeline Finish(const std::string &err) {
        // An index past the last record tells Print() to take all the output that remains. This
        // must come before End(), which looks through the printed pieces and the steps.
        Print(run.records.size());
        for (Lane &lane : timeline.lanes)
            if (!lane.spans.empty())
                lane.spans.back().to = timeline.end;
        // Locks never given back are stretched to the end of the run. Their open flag stays true,
        // which tells them from holds that a release closed, and their last step is one past the
        // final index.
        for (auto &[object, hold] : open) {
            hold.to = timeline.end;
            hold.toStep = Here();
            timeline.holds.push_back(hold);
        }
        End(err);
        // The timeline is moved out, so the builder is spent after this call.
        return std::move(timeline);
    }

  private:
    // This is the index the next step will get. Callers that want to point at their own step must
    // ask before they call AddStep().
    int32_t Here() const { return static_cast<int32_t>(timeline.steps.size()); }

    std::string Who(int32_t thread) const {
        // Thread -1, used where no thread is on the processor, also ends up here, so such output
        // reads as printed by the machine.
        if (thread < 0 || static_cast<size_t>(thread) >= timeline.lanes.size())
            return "the machine";
        return timeline.lanes[static_cast<size_t>(thread)].who;
    }

    std::string Object(int32_t object) const {
        return object >= 0 && static_cast<size_t>(object) < objects.size()
                   ? objects[static_cast<size_t>(object)]
                   : "?";
    }

    void AddStep(int32_t tick, int32_t thread, const char *kind, std::string text) {
        timeline.steps.push_back(Step{tick, thread, kind, std::move(text)});
    }

    // Print() takes what was written to standard output between the last
    // record and record `at` (the run's end when there is none): the
    // thread on the processor wrote it, except a traced line, which is
    // the mark that follows.
    void Print(size_t at) {
        const Record *r = at < run.records.size() ? &run.records[at] : nullptr;
        size_t to = r != nullptr ? static_cast<size_t>(r->printed) : run.out.size();
        // A record's byte count may not run past the output in hand, or the compare and substr
        // below would start outside it.
        to = std::min(to, run.out.size());
        // The traced text is cut off only if the new output ends in exactly that text and it fits
        // in the part not yet taken. With 10 bytes taken, a count of 25 and a 12-byte trace, to
        // drops to 13: bytes 10 to 12 are printed text, 13 to 24 are the mark. The size test also
        // keeps the subtraction from wrapping below zero.
        if (r != nullptr && r->kind == EventKind::DemoTrace && r->what == RecordKind::Event &&
            r->text.size() <= to - std::min(to, printedTo) &&
            run.out.compare(to - r->text.size(), r->text.size(), r->text) == 0)
            to -= r->text.size();
        if (to > printedTo) {
            int32_t tick = r != nullptr ? r->tick : timeline.end;
            std::string text = run.out.substr(printedTo, to - printedTo);
            timeline.printed.push_back(Printed{tick, owner, Here(), text});
            AddStep(tick, owner, "print", Who(owner) + " prints " + Shown(text));
        }
        if (r != nullptr)
            printedTo = std::max(printedTo, static_cast<size_t>(r->printed));
        else
            printedTo = run.out.size();
    }

    static std::string Shown(const std::string &text) {
        std::string shown = "\"";
        for (char c : text)
            shown += c == '\n' ? std::string("\\n") : std::string(1, c);
        return shown + "\"";
    }

    void KernelEvent(const Record &r) {
        switch (r.kind) {
        case EventKind::ThreadCreated:
            break;
        case EventKind::ThreadReady: {
            // A thread made ready while another is the owner must be new; the owner itself either
            // yielded or was preempted. The owner is not changed here, so it gets the credit for
            // output until the next dispatch.
            const char *how = r.thread != owner ? "forked" : preempting ? "preempted" : "yielded";
            Enter(r, State::Ready, how);
            AddStep(r.tick, r.thread, "ready",
                    Who(r.thread) +
                        (r.thread != owner ? " is forked"
                         : preempting      ? " is preempted"
                                           : " yields") +
                        ": ready");
            break;
        }
        case EventKind::ThreadWoken:
            Woken(r);
            break;
        case EventKind::ThreadDispatched:
            Enter(r, State::Running, "");
            // From here on, output and wake-ups are credited to this thread, until it blocks or
            // finishes or another is dispatched.
            owner = r.thread;
            preempting = false;
            AddStep(r.tick, r.thread, "dispatch", Who(r.thread) + " gets the processor");
            break;
        case EventKind::ThreadBlocked:
            Blocked(r);
            break;
        case EventKind::ThreadFinished:
            Enter(r, State::Finished, "");
            // With no owner, later output is marked -1, which is how End() finds what was printed
            // after the last thread left.
            if (r.thread == owner)
                owner = -1;
            AddStep(r.tick, r.thread, "finish", Who(r.thread) + " finishes");
            break;
        case EventKind::Tick:
            // The flag only explains a ThreadReady that follows its Preemption before the next
            // tick or dispatch. After a tick, the same event counts as a plain yield.
            preempting = false;
            break;
        case EventKind::Preemption:
            preempting = true;
            timeline.preemptions.push_back(Preemption{r.tick, r.thread, r.text});
            AddStep(r.tick, r.thread, "preempt",
                    "the timer preempts " + Who(r.thread) + (r.text.empty() ? "" : " " + r.text));
            break;
        case EventKind::InterruptDelivered: {
            // The bound 6 is the length of intTypeNames, and the two must change together.
            std::string type = r.value >= 0 && r.value < 6 ? intTypeNames[r.value] : "?";
            timeline.interrupts.push_back(Interrupt{r.tick, type, r.due});
            AddStep(r.tick, -1, "interrupt",
                    "the " + type + " interrupt (due at " + std::to_string(r.due) + ")");
            break;
        }
        case EventKind::IdleJump:
            timeline.idle.push_back(Jump{r.tick, r.due});
            AddStep(r.tick, -1, "idle",
                    "no thread ready: the clock jumps to " + std::to_string(r.due));
            break;
        case EventKind::DemoTrace: {
            std::string text = r.text;
            // Just one closing newline is dropped, as the mark and the step show the text on one
            // line.
            if (!text.empty() && text.back() == '\n')
                text.pop_back();
            timeline.marks.push_back(Mark{r.tick, r.thread, Here(), text});
            AddStep(r.tick, r.thread, "trace", Who(r.thread) + " traces \"" + text + "\"");
            break;
        }
        case EventKind::MachineHalt:
            AddStep(r.tick, -1, "halt", "the machine halts");
            break;
        case EventKind::LockAcquired:
        case EventKind::LockReleased:
            break; // the recorder reads every holder from the kernel's data
        }
    }

    void Blocked(const Record &r) {
        std::string name = Object(r.object);
        switch (r.objectKind) {
        case ObjectKind::Lock: {
            // Woken() and Where() take this text apart again: they count on the "lock " in front
            // and on ", held by" after the name. Change the wording in all three places together.
            std::string detail = "lock " + name;
            if (r.holder >= 0) {
                detail += ", held by " + Who(r.holder);
                // This link runs from the waiter to the holder; the links made in Woken() run from
                // the waker to the woken thread.
                timeline.links.push_back(Link{r.tick, Here(), r.thread, r.holder, "waits", name});
            }
            Enter(r, State::BlockedLock, detail, r.holder);
            AddStep(r.tick, r.thread, "block", Who(r.thread) + " waits for " + detail);
            break;
        }
        case ObjectKind::Condition:
            Enter(r, State::BlockedCondition, "condition " + name);
            AddStep(r.tick, r.thread, "block", Who(r.thread) + " waits on condition " + name);
            break;
        case ObjectKind::Alarm: {
            std::string until = "the alarm clock until tick " + std::to_string(r.value);
            Enter(r, State::Asleep, until);
            AddStep(r.tick, r.thread, "block", Who(r.thread) + " sleeps on " + until);
            break;
        }
        default:
            // Any kind not named above is told as a semaphore.
            Enter(r, State::BlockedSemaphore, "semaphore " + name);
            AddStep(r.tick, r.thread, "block", Who(r.thread) + " waits on semaphore " + name);
        }
        // The blocked thread has left the processor, so until the next dispatch nobody owns the
        // output.
        if (r.thread == owner)
            owner = -1;
    }

    // Woken() is a thread made ready from a wait: by the thread on the
    // processor (a signal, a V, a lock given back), or by the alarm clock.
    void Woken(const Record &r) {
        // State and detail are copied out before Enter() is called, because Enter() appends to the
        // same vector and may move the span that was points to.
        const Span *was = LastSpan(r.thread);
        State state = was != nullptr ? was->state : State::BlockedSemaphore;
        std::string on = was != nullptr ? was->detail : "";
        // If the last owner has already blocked or finished, the record's own running thread is
        // named as the waker.
        int32_t waker = owner >= 0 ? owner : r.running;
        Enter(r, State::Ready, "woken");
        if (state == State::Asleep) {
            AddStep(r.tick, r.thread, "wake", "the alarm clock wakes " + Who(r.thread));
            // The clock did the waking, so no link is drawn between two threads.
            return;
        }
        const char *kind = state == State::BlockedCondition ? "signal" : "wake";
        // The holder is trimmed off: "lock fork, held by #2 worker" becomes "lock fork". Where the
        // phrase is missing, find gives npos and substr keeps the whole text.
        size_t comma = on.find(", held by");
        std::string object = on.substr(0, comma);
        timeline.links.push_back(Link{r.tick, Here(), waker, r.thread, kind, object});
        const char *how = state != State::BlockedCondition   ? " wakes "
                          : r.text == "Condition::Broadcast" ? " broadcasts to "
                                                             : " signals ";
        AddStep(r.tick, r.thread, kind,
                Who(waker) + how + Who(r.thread) + ", which waited on " + object);
    }

    const Span *LastSpan(int32_t thread) const {
        if (thread < 0 || static_cast<size_t>(thread) >= timeline.lanes.size())
            return nullptr;
        const std::vector<Span> &spans = timeline.lanes[static_cast<size_t>(thread)].spans;
        return spans.empty() ? nullptr : &spans.back();
    }

    // Enter() ends the thread's present span at r's tick and opens one in state.
    void Enter(const Record &r, State state, std::string detail, int32_t holder = -1) {
        if (r.thread < 0 || static_cast<size_t>(r.thread) >= timeline.lanes.size())
            return;
        std::vector<Span> &spans = timeline.lanes[static_cast<size_t>(r.thread)].spans;
        // The old span ends at the very tick the new one begins, so a lane has no gaps. The new
        // one has zero length until the next Enter() or Finish() sets its end.
        if (!spans.empty())
            spans.back().to = r.tick;
        spans.push_back(Span{r.tick, r.tick, state, std::move(detail), holder});
    }

    // End() says why the run ended.
    void End(const std::string &err) {
        Ending &ending = timeline.ending;
        ending.tick = timeline.end;
        std::string at = " at tick " + std::to_string(timeline.end);
        for (const Printed &p : timeline.printed)
            if (p.thread < 0 && p.step > lastDispatch())
                ending.printed += p.text;
        for (const Left &left : run.left)
            ending.left.push_back(Who(left.thread) + ": " + Where(left));
        if (!run.halted) {
            ending.message = err;
            while (!ending.message.empty() && ending.message.back() == '\n')
                ending.message.pop_back();
            // Without a halt, the error text alone separates an assertion from a livelock.
            // Picture() corrects the failure afterwards for ends that this test cannot tell.
            if (err.find("Assertion failed") != std::string::npos) {
                ending.failure = "assertion";
                ending.how =
                    "An assertion failed in " + Who(owner) + at + ", and the run stopped there.";
            } else {
                ending.failure = "livelock";
                ending.how = "The run was stopped" + at + ", past its budget of ticks, with " +
                             Who(owner) + " on the processor.";
            }
            return;
        }
        std::string pending = run.timerPending
                                  ? "only the timer's interrupt was pending, and a timer alone "
                                    "does not keep an idle machine going"
                                  : "no interrupt was pending";
        if (run.left.empty()) {
            ending.how =
                "Every thread finished, and the machine halted" + at + ": " + pending + ".";
            return;
        }
        ending.how = "The machine halted" + at + " with no thread ready to run: " + pending + ".";
        // Sleepers are counted among those left, so the rest wait on something else. With 3 left
        // and 1 asleep the text goes on: "So 1 thread asleep on the alarm clock was never woken,
        // and 2 threads waiting on conditions, locks or semaphores were left waiting...".
        int32_t waiting = static_cast<int32_t>(run.left.size()) - run.asleep;
        if (run.asleep > 0)
            ending.how += " So " + Count(run.asleep, "thread") + " asleep on the alarm clock " +
                          (run.asleep == 1 ? "was" : "were") + " never woken";
        if (waiting > 0)
            ending.how += std::string(run.asleep > 0 ? ", and " : " ") + Count(waiting, "thread") +
                          " waiting on conditions, locks or semaphores were left waiting for a " +
                          "wake-up that no running thread could give";
        ending.how += ".";
    }

    // Where() says where a thread left at the halt stands, naming objects
    // as the page does.
    std::string Where(const Left &left) const {
        const Span *last = LastSpan(left.thread);
        // A thread with no span has no detail to quote, so the recorder's own wording stands.
        if (last == nullptr)
            return left.where;
        switch (last->state) {
        case State::BlockedLock:
            return "waiting for lock " +
                   last->detail.substr(5, last->detail.find(", held by") - 5) + ", held by " +
                   Who(left.holder);
        case State::BlockedCondition:
        case State::BlockedSemaphore:
            return "waiting on " + last->detail;
        case State::Asleep:
            return "asleep on " + last->detail;
        default:
            return left.where;
        }
    }

    static std::string Count(int32_t n, const char *what) {
        return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
    }

    int32_t lastDispatch() const {
        // The test looks at k before lowering it, so the unsigned index visits 0 and then stops
        // without wrapping.
        for (size_t k = timeline.steps.size(); k-- > 0;)
            if (timeline.steps[k].kind == "dispatch")
                return static_cast<int32_t>(k);
        return -1;
    }

    const Run &run;
    std::vector<std::string> objects;
    Timeline timeline;
    std::map<int32_t, Hold> open; // held locks, by object
    int32_t owner = -1;           // the thread on the processor, -1 between threads
    bool preempting = false;      // the running thread yields at the end of a tick
    size_t printedTo = 0;         // bytes of standard output taken so far
};

} // namespace

Timeline Build(const Run &run, const std::string &err) {
    Builder builder(run);
    // Records must be taken in order, since each is read against the owner, open locks and output
    // position the earlier ones left.
    for (size_t at = 0; at < run.records.size(); at++)
        builder.Take(at);
    return builder.Finish(err);
}

} // namespace timeline
