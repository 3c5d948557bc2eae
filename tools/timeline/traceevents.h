// traceevents.h -- a run in the trace-event JSON format, for trace viewers.
#pragma once

#include <string>

#include "tools/timeline/model.h"

namespace timeline {

// TraceEvents() is timeline as a trace-event file: one track per thread
// with a slice per state, the simulation's lines as instant events, and a
// "machine" track with the interrupts and idle jumps. One tick is written as
// one microsecond. title is kept among the file's other data.
std::string TraceEvents(const Timeline &timeline, const std::string &title);

} // namespace timeline
