// recorder.h -- the observer of bobbin-timeline: keeps every event of a run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "threads/observe.h"

namespace timeline {

// Record is one kernel event with its texts copied, so that it outlives the
// call (and the thread or object it names).
struct Record {
    bobbin::EventKind kind;
    int32_t tick;
    int32_t thread;
    bobbin::ObjectKind objectKind;
    const void *object; // only to tell apart objects of equal names
    std::string objectName;
    int32_t value;
    int32_t due;
    std::string text;
};

// Run is what the recorder saw: the events in order, and the name of each
// thread by its number.
struct Run {
    std::vector<Record> events;
    std::vector<std::string> names;

    // Add() keeps event.
    void Add(const bobbin::Event &event);
};

} // namespace timeline
