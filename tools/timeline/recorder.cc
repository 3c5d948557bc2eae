// recorder.cc -- copying the kernel's events, and reading its data at each.
#include "tools/timeline/recorder.h"

#include <cstdint>
#include <cstdio>
#include <map>

#include "threads/alarm.h"
#include "threads/program.h"
#include "threads/run_streams.h"
#include "threads/synch.h"
#include "threads/system.h"
#include "tools/timeline/symbols.h"

namespace timeline {

namespace {

using bobbin::EventKind;
using bobbin::ObjectKind;

// Watch is the recorder's state during a run.
struct Watch {
    Run run;
    std::map<const void *, int32_t> objects;    // by address, for this run
    std::map<const void *, int32_t> lockHolder; // held locks: who holds each
};

Watch *watch = new Watch;
size_t recordCap = SIZE_MAX;

ThreadInfo &Info(int32_t number) {
    std::vector<ThreadInfo> &threads = watch->run.threads;
    if (threads.size() <= static_cast<size_t>(number))
        threads.resize(static_cast<size_t>(number) + 1);
    return threads[static_cast<size_t>(number)];
}

// Learn() reads what the thread's program gave it: its entry, once forked,
// and its label, which the program may change as the thread runs. The
// thread asked about is mostly the newest or the running one.
void Learn(int32_t number) {
    if (number < 0)
        return;
    bobbin::Thread *thread = bobbin::currentThread;
    if (thread == nullptr || thread->getNumber() != number)
        for (thread = bobbin::liveThreads; thread != nullptr && thread->getNumber() != number;
             thread = thread->nextLive()) {
        }
    if (thread == nullptr)
        return;
    ThreadInfo &info = Info(number);
    if (!info.forked && thread->getEntry() != nullptr) {
        info.forked = true;
        info.entryCode = reinterpret_cast<const void *>(thread->getEntry());
        info.argument = thread->getEntryArg();
    }
    if (thread->getLabel() != nullptr)
        info.label = thread->getLabel();
}

int32_t Object(const void *object, ObjectKind kind, const char *name, const char *label) {
    auto found = watch->objects.find(object);
    if (found != watch->objects.end())
        return found->second;
    int32_t number = static_cast<int32_t>(watch->run.objects.size());
    watch->run.objects.push_back(
        ObjectInfo{kind, name != nullptr ? name : "", label != nullptr ? label : ""});
    watch->objects[object] = number;
    return number;
}

// The object a blocked thread's event names, with its label.
int32_t BlockedOn(const bobbin::Event &event, int32_t *holder) {
    const void *object = event.object;
    const char *label = nullptr;
    switch (event.objectKind) {
    case ObjectKind::Lock: {
        auto *lock = static_cast<bobbin::Lock *>(const_cast<void *>(object));
        label = lock->getLabel();
        // A holder still inside its Acquire is known only to Holders().
        auto taken = watch->lockHolder.find(object);
        if (lock->getHolder() != nullptr)
            *holder = lock->getHolder()->getNumber();
        else if (taken != watch->lockHolder.end())
            *holder = taken->second;
        break;
    }
    case ObjectKind::Condition:
        label = static_cast<bobbin::Condition *>(const_cast<void *>(object))->getLabel();
        break;
    case ObjectKind::Semaphore:
        label = static_cast<bobbin::Semaphore *>(const_cast<void *>(object))->getLabel();
        break;
    default:
        return -1; // the alarm clock is one
    }
    return Object(object, event.objectKind, event.objectName, label);
}

// Holders() notes every lock taken or given back since the last event. A
// lock is held while its semaphore is down; its holder is set only once
// the semaphore's P has returned, so until then the taker is the thread
// that was on the processor when the semaphore went down.
void Holders(const Record &now) {
    // The change came before whatever the run printed since the last record.
    Record change = now;
    change.printed = watch->run.records.empty() ? 0 : watch->run.records.back().printed;
    std::map<const void *, int32_t> held;
    for (bobbin::Semaphore *semaphore = bobbin::liveSemaphores; semaphore != nullptr;
         semaphore = semaphore->nextLive()) {
        const bobbin::WaitTag &tag = semaphore->getTag();
        if (tag.kind != ObjectKind::Lock || semaphore->getValue() != 0)
            continue;
        auto *lock = static_cast<bobbin::Lock *>(const_cast<void *>(tag.owner));
        auto before = watch->lockHolder.find(lock);
        int32_t holder = lock->getHolder() != nullptr        ? lock->getHolder()->getNumber()
                         : before != watch->lockHolder.end() ? before->second
                                                             : now.running;
        held[lock] = holder;
    }
    for (const auto &[lock, holder] : watch->lockHolder) {
        auto after = held.find(lock);
        if (after == held.end() || after->second != holder) {
            change.what = RecordKind::LockReleased;
            change.thread = holder;
            change.object = watch->objects.at(lock);
            watch->run.records.push_back(change);
        }
    }
    for (const auto &[lock, holder] : held) {
        auto before = watch->lockHolder.find(lock);
        if (before != watch->lockHolder.end() && before->second == holder)
            continue;
        auto *object = static_cast<bobbin::Lock *>(const_cast<void *>(lock));
        change.what = RecordKind::LockTaken;
        change.thread = holder;
        change.object = Object(lock, ObjectKind::Lock, object->getName(), object->getLabel());
        watch->run.records.push_back(change);
    }
    watch->lockHolder = std::move(held);
}

// AtHalt() notes who is left and where, while the threads still exist.
void AtHalt() {
    Run &run = watch->run;
    run.halted = true;
    run.timerPending = bobbin::timer != nullptr;
    std::vector<Left> left;
    for (bobbin::Thread *thread : bobbin::ThreadsLeft()) {
        Learn(thread->getNumber());
        std::string where = bobbin::DescribeWait(thread);
        if (where.rfind("asleep on the alarm", 0) == 0)
            run.asleep++;
        int32_t holder = -1;
        if (bobbin::Lock *lock = bobbin::LockAwaitedBy(thread))
            if (bobbin::Thread *owner = lock->getHolder())
                holder = owner->getNumber();
        left.push_back(Left{thread->getNumber(), where, holder});
    }
    run.left = left;
}

} // namespace

void Observe(const bobbin::Event &event) {
    Run &run = watch->run;
    if (run.cut)
        return;
    // The cap is checked once per event: the lock changes noted with the
    // last one may pass it by a few records.
    if (run.records.size() >= recordCap) {
        run.cut = true;
        run.cutAt = event.tick;
        return;
    }
    Record record;
    record.kind = event.kind;
    record.tick = event.tick;
    record.thread = event.thread;
    record.running = bobbin::currentThread != nullptr ? bobbin::currentThread->getNumber() : -1;
    record.value = event.value;
    record.due = event.due;
    long printed = bobbin::RunOutputPosition();
    record.printed = printed > 0 ? printed : 0;
    if (event.kind == EventKind::ThreadCreated && event.thread >= 0)
        Info(event.thread).name = event.threadName != nullptr ? event.threadName : "";
    if (bobbin::liveSemaphores != nullptr || !watch->lockHolder.empty())
        Holders(record);
    if (event.kind == EventKind::ThreadBlocked) {
        record.objectKind = event.objectKind;
        record.object = BlockedOn(event, &record.holder);
    }
    if (event.kind == EventKind::DemoTrace && event.text != nullptr)
        record.text = event.text;
    // A wake-up's waker is the thread on the processor; its call says how.
    if (event.kind == EventKind::ThreadWoken && bobbin::currentThread != nullptr &&
        bobbin::currentThread->getInside().call != nullptr)
        record.text = bobbin::currentThread->getInside().call;
    if (event.kind == EventKind::Preemption && bobbin::currentThread != nullptr) {
        const bobbin::KernelCall &inside = bobbin::currentThread->getInside();
        if (inside.call != nullptr) {
            record.text = std::string("inside ") + inside.call;
            if (inside.object != nullptr)
                record.text += std::string(" (\"") + inside.object + "\")";
            if (inside.file != nullptr)
                record.text +=
                    std::string(" at ") + inside.file + ":" + std::to_string(inside.line);
        }
    }
    if (event.kind != EventKind::ThreadCreated)
        Learn(event.thread);
    if (event.kind == EventKind::MachineHalt)
        AtHalt();
    run.records.push_back(std::move(record));
}

Run &Recorded() { return watch->run; }

void NameEntries(Run &run) {
    for (ThreadInfo &thread : run.threads)
        if (thread.entryCode != nullptr)
            thread.entry = FunctionName(thread.entryCode);
}

void LimitRecords(size_t most) { recordCap = most; }

void Forget() {
    delete watch;
    watch = new Watch;
}

} // namespace timeline
