// recorder.cc -- copying the kernel's events.
#include "tools/timeline/recorder.h"

namespace timeline {

void Run::Add(const bobbin::Event &event) {
    Record record{event.kind,
                  event.tick,
                  event.thread,
                  event.objectKind,
                  event.object,
                  event.objectName != nullptr ? event.objectName : "",
                  event.value,
                  event.due,
                  event.text != nullptr ? event.text : ""};
    if (event.kind == bobbin::EventKind::ThreadCreated && event.thread >= 0) {
        if (names.size() <= static_cast<size_t>(event.thread))
            names.resize(static_cast<size_t>(event.thread) + 1);
        names[static_cast<size_t>(event.thread)] = event.threadName;
    }
    events.push_back(std::move(record));
}

} // namespace timeline
