// model.cc -- from events to lanes of spans.
#include "tools/timeline/model.h"

#include <map>
#include <utility>

namespace timeline {

using bobbin::EventKind;
using bobbin::ObjectKind;

const char *StateName(State state) {
    switch (state) {
    case State::Ready: return "ready";
    case State::Running: return "running";
    case State::BlockedLock: return "lock";
    case State::BlockedCondition: return "condition";
    case State::BlockedSemaphore: return "semaphore";
    case State::Asleep: return "asleep";
    case State::Finished: return "finished";
    }
    return "?";
}

namespace {

// The interrupt controller's names of the kinds of interrupt.
const char *const intTypeNames[] = {"timer",        "disk",         "console write",
                                    "console read", "network send", "network recv"};

// ObjectLabels names each blocking object by its debug name, with "#k"
// added when several objects of one kind share that name (the twelve
// floors' locks), k counting them in order of first sight.
class ObjectLabels {
  public:
    explicit ObjectLabels(const Run &run) {
        for (const Record &r : run.events)
            if (r.kind == EventKind::ThreadBlocked && r.objectKind != ObjectKind::Alarm) {
                std::vector<const void *> &seen = objects[{r.objectKind, r.objectName}];
                bool known = false;
                for (const void *object : seen)
                    known = known || object == r.object;
                if (!known)
                    seen.push_back(r.object);
            }
    }

    std::string Label(const Record &r) const {
        const std::vector<const void *> &seen = objects.at({r.objectKind, r.objectName});
        if (seen.size() == 1)
            return r.objectName;
        for (size_t k = 0; k < seen.size(); k++)
            if (seen[k] == r.object)
                return r.objectName + " #" + std::to_string(k + 1);
        return r.objectName;
    }

  private:
    std::map<std::pair<ObjectKind, std::string>, std::vector<const void *>> objects;
};

// Blocked() is the state and detail of a thread blocked as r says.
std::pair<State, std::string> Blocked(const Record &r, const ObjectLabels &labels) {
    switch (r.objectKind) {
    case ObjectKind::Lock: return {State::BlockedLock, "lock " + labels.Label(r)};
    case ObjectKind::Condition:
        return {State::BlockedCondition, "condition " + labels.Label(r)};
    case ObjectKind::Alarm:
        return {State::Asleep, "the alarm clock until " + std::to_string(r.value)};
    default: return {State::BlockedSemaphore, "semaphore " + labels.Label(r)};
    }
}

// Builder follows each thread's state through the events.
class Builder {
  public:
    explicit Builder(const Run &run) : labels(run) {
        for (size_t n = 0; n < run.names.size(); n++)
            timeline.lanes.push_back(Lane{static_cast<int32_t>(n), run.names[n], {}});
    }

    void Take(const Record &r) {
        switch (r.kind) {
        case EventKind::ThreadCreated: break;
        case EventKind::ThreadReady:
            Enter(r, State::Ready,
                  r.thread != running ? "forked" : preempting ? "preempted" : "yielded");
            break;
        case EventKind::ThreadWoken: Enter(r, State::Ready, "woken"); break;
        case EventKind::ThreadDispatched:
            Enter(r, State::Running, "");
            running = r.thread;
            preempting = false;
            break;
        case EventKind::ThreadBlocked: {
            std::pair<State, std::string> blocked = Blocked(r, labels);
            Enter(r, blocked.first, blocked.second);
            break;
        }
        case EventKind::ThreadFinished: Enter(r, State::Finished, ""); break;
        case EventKind::Tick: preempting = false; break;
        case EventKind::Preemption: preempting = true; break;
        case EventKind::InterruptDelivered:
            timeline.interrupts.push_back(
                Interrupt{r.tick, r.value >= 0 && r.value < 6 ? intTypeNames[r.value] : "?", r.due});
            break;
        case EventKind::IdleJump: timeline.idle.push_back(Jump{r.tick, r.due}); break;
        case EventKind::DemoTrace: {
            std::string text = r.text;
            if (!text.empty() && text.back() == '\n')
                text.pop_back();
            timeline.marks.push_back(Mark{r.tick, r.thread, text});
            break;
        }
        case EventKind::MachineHalt: break;
        }
        timeline.end = r.tick;
    }

    Timeline Finish() {
        for (Lane &lane : timeline.lanes)
            if (!lane.spans.empty())
                lane.spans.back().to = timeline.end;
        return std::move(timeline);
    }

  private:
    // Enter() ends the thread's present span at r's tick and opens one in state.
    void Enter(const Record &r, State state, std::string detail) {
        if (r.thread < 0 || static_cast<size_t>(r.thread) >= timeline.lanes.size())
            return;
        std::vector<Span> &spans = timeline.lanes[static_cast<size_t>(r.thread)].spans;
        if (!spans.empty())
            spans.back().to = r.tick;
        spans.push_back(Span{r.tick, r.tick, state, std::move(detail)});
    }

    ObjectLabels labels;
    Timeline timeline;
    int32_t running = -1;
    bool preempting = false; // the running thread yields at the end of a tick
};

} // namespace

Timeline Build(const Run &run) {
    Builder builder(run);
    for (const Record &r : run.events)
        builder.Take(r);
    return builder.Finish();
}

} // namespace timeline
