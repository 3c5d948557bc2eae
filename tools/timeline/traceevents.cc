// traceevents.cc -- the trace-event file of a run.
#include "tools/timeline/traceevents.h"

#include "tools/timeline/json.h"

namespace timeline {

namespace {

// The machine's own events go on a process of their own, beside the threads.
constexpr int ThreadsPid = 1;
constexpr int MachinePid = 2;
constexpr int LocksPid = 3; // a track for each lock, a slice for each holding

// Leaves the JSON object open after the name, so each caller adds its own fields and the closing
// brace. Only the name goes through Quote; phase is pasted in as it is.
std::string Head(const char *phase, int pid, int32_t tid, const std::string &name) {
    return std::string("{\"ph\":\"") + phase + "\",\"pid\":" + std::to_string(pid) +
           ",\"tid\":" + std::to_string(tid) + ",\"name\":" + Quote(name);
}

// A complete event ("X") carries its start and its length, not its end: a span from tick 30 to 70
// becomes ts 30, dur 40. The category is written unescaped, so it must hold nothing JSON would
// need escaped.
std::string Slice(int pid, int32_t tid, const std::string &name, const char *category, int32_t from,
                  int32_t to) {
    return Head("X", pid, tid, name) + ",\"cat\":\"" + category +
           "\",\"ts\":" + std::to_string(from) + ",\"dur\":" + std::to_string(to - from) + "}";
}

// The scope says how far a viewer draws the mark: "t" for its thread's track, "p" for its whole
// process, "g" across the entire trace.
std::string Instant(int pid, int32_t tid, const std::string &name, const char *category, int32_t at,
                    const char *scope) {
    return Head("i", pid, tid, name) + ",\"cat\":\"" + category +
           "\",\"ts\":" + std::to_string(at) + ",\"s\":\"" + scope + "\"}";
}

// args must already be a complete JSON value, since it is inserted verbatim; callers quote any
// text inside it themselves.
std::string Metadata(int pid, int32_t tid, const char *what, const std::string &args) {
    return Head("M", pid, tid, what) + ",\"args\":" + args + "}";
}

// SliceName() is what a state's slice is called: the state and its detail.
std::string SliceName(const Span &s) {
    // States without a case of their own fall to the default and read as blocked on their detail.
    switch (s.state) {
    case State::Running:
        return "running";
    case State::Ready:
        return "ready (" + s.detail + ")";
    case State::Asleep:
        return "asleep on " + s.detail;
    case State::Finished:
        return "finished";
    default:
        return "blocked on " + s.detail;
    }
}

} // namespace

// Each event is built as a finished JSON object in one list and joined at the end. They are
// grouped by kind, not sorted by time; the ts fields carry the order.
std::string TraceEvents(const Timeline &timeline, const std::string &title) {
    std::vector<std::string> events;
    events.push_back(Metadata(ThreadsPid, 0, "process_name", "{\"name\":\"threads\"}"));
    events.push_back(Metadata(MachinePid, 0, "process_name", "{\"name\":\"machine\"}"));
    // Track 0 of the machine process also receives the ending and whatever was printed with no
    // thread to its name.
    events.push_back(
        Metadata(MachinePid, 0, "thread_name", "{\"name\":\"interrupts and idling\"}"));
    for (const Lane &lane : timeline.lanes) {
        events.push_back(
            Metadata(ThreadsPid, lane.number, "thread_name", "{\"name\":" + Quote(lane.who) + "}"));
        // Without a sort index a viewer may order the tracks by its own rule; this keeps them in
        // lane number order.
        events.push_back(Metadata(ThreadsPid, lane.number, "thread_sort_index",
                                  "{\"sort_index\":" + std::to_string(lane.number) + "}"));
        for (const Span &s : lane.spans) {
            // A finished thread's last span is no activity: an instant says it.
            if (s.state == State::Finished)
                events.push_back(
                    Instant(ThreadsPid, lane.number, "finished", "finished", s.from, "t"));
            else
                events.push_back(
                    Slice(ThreadsPid, lane.number, SliceName(s), StateName(s.state), s.from, s.to));
        }
    }
    for (const Mark &m : timeline.marks)
        events.push_back(Instant(ThreadsPid, m.thread, m.text, "simulation", m.tick, "t"));
    for (const RaceMark &r : timeline.races)
        events.push_back(Instant(ThreadsPid, r.thread,
                                 std::string(r.write ? "writes " : "reads ") + r.variable + " at " +
                                     r.where + (r.found ? " (finds the race)" : " (races)"),
                                 "data race", r.tick, "t"));
    // A negative thread means no thread printed the text, so it goes to the machine's track 0.
    for (const Printed &p : timeline.printed)
        events.push_back(Instant(p.thread >= 0 ? ThreadsPid : MachinePid,
                                 p.thread >= 0 ? p.thread : 0, p.text, "printed", p.tick, "t"));
    events.push_back(Metadata(LocksPid, 0, "process_name", "{\"name\":\"locks held\"}"));
    // A lock's track number is its position here, given at its first hold: holds of a, b, a land
    // on tracks 0, 1, 0. The track is named only when it is new.
    std::vector<std::string> locks;
    for (const Hold &h : timeline.holds) {
        size_t track = 0;
        while (track < locks.size() && locks[track] != h.lock)
            track++;
        if (track == locks.size()) {
            locks.push_back(h.lock);
            events.push_back(Metadata(LocksPid, static_cast<int32_t>(track), "thread_name",
                                      "{\"name\":" + Quote("lock " + h.lock) + "}"));
        }
        // The thread number serves as an index into lanes. A negative one turns huge in the cast
        // and fails the bound, so -1 gives "#-1" instead of a read outside the vector.
        std::string holder = static_cast<size_t>(h.thread) < timeline.lanes.size()
                                 ? timeline.lanes[static_cast<size_t>(h.thread)].who
                                 : "#" + std::to_string(h.thread);
        events.push_back(Slice(LocksPid, static_cast<int32_t>(track), "held by " + holder, "lock",
                               h.from, h.to));
    }
    events.push_back(
        Instant(MachinePid, 0, timeline.ending.how, "ending", timeline.ending.tick, "g"));
    for (const Interrupt &it : timeline.interrupts)
        events.push_back(Instant(MachinePid, 0,
                                 it.type + " interrupt (due " + std::to_string(it.due) + ")",
                                 "interrupt", it.tick, "p"));
    for (const Jump &j : timeline.idle)
        events.push_back(Slice(MachinePid, 0, "idle", "idle", j.from, j.to));

    // Stays empty when nothing is left, which makes the list below a valid "[]".
    std::string left;
    for (const std::string &l : timeline.ending.left)
        left += (left.empty() ? "" : ",") + Quote(l);
    std::string out = "{\"displayTimeUnit\":\"ms\",\"otherData\":{\"title\":" + Quote(title) +
                      ",\"tick\":\"1 us\",\"ending\":{\"how\":" + Quote(timeline.ending.how) +
                      ",\"failure\":" + Quote(timeline.ending.failure) +
                      ",\"message\":" + Quote(timeline.ending.message) + ",\"left\":[" + left +
                      "]}},\n\"traceEvents\":[";
    // The comma goes before every event but the first, as JSON allows none after the last.
    for (size_t k = 0; k < events.size(); k++)
        out += (k ? ",\n" : "\n") + events[k];
    return out + "\n]}\n";
}

} // namespace timeline
