// traceevents.h -- a run in the trace-event JSON format, for trace viewers.
#pragma once

#include <string>

#include "tools/timeline/model.h"

namespace timeline {

// TraceEvents() is timeline as a trace-event file: one track per thread
// with a slice per state, the simulation's lines and what was printed as
// instant events, a "machine" track with the interrupts, idle jumps and
// why the run ended, and a track for each lock with its holders. One tick
// is written as one microsecond. The title and the ending are kept among
// the file's other data.
std::string TraceEvents(const Timeline &timeline, const std::string &title);

} // namespace timeline
