// registry.h -- every live object of a kernel class, linked for the debugger.
//
// Kernel threads are invisible to a debugger: only the one on the processor
// has host registers. Threads, semaphores, locks and condition variables
// therefore each join a list of their class when built and leave it when
// deleted, so that the debugger's extension (tools/gdb) can find every
// thread and every wait queue. The lists are touched only by constructors
// and destructors, never on the way through the scheduler.
#pragma once

#include <cstdint>

namespace bobbin {

// ObjectKind is what a blocked thread sleeps on.
enum class ObjectKind : uint8_t { None, Semaphore, Lock, Condition, Alarm };

// enlistedSoFar counts the objects ever enlisted, of every class. An
// object's serial is its place in that count, so a registry, newest first,
// tells the objects made after a given moment from those made before.
inline uint64_t enlistedSoFar = 0;

// Enlisted<T> is the link an object keeps in the registry of its class T.
template <class T> struct Enlisted {
    T *prev = nullptr;
    T *next = nullptr;
    uint64_t serial = 0;
};

// Enlist() puts item at the head of the registry that starts at head; link
// names the member of T that holds item's Enlisted.
template <class T> void Enlist(T *&head, T *item, Enlisted<T> T::*link) {
    (item->*link).serial = ++enlistedSoFar;
    (item->*link).prev = nullptr;
    (item->*link).next = head;
    if (head != nullptr)
        (head->*link).prev = item;
    head = item;
}

// Unlist() takes item, which must be enlisted there, out of head's registry.
template <class T> void Unlist(T *&head, T *item, Enlisted<T> T::*link) {
    T *prev = (item->*link).prev;
    T *next = (item->*link).next;
    if (prev != nullptr)
        (prev->*link).next = next;
    else
        head = next;
    if (next != nullptr)
        (next->*link).prev = prev;
}

// DeleteEnlistedSince() deletes every object of head's registry made after
// the object with serial `mark` was; they are the newest, at the head.
template <class T> void DeleteEnlistedSince(T *&head, uint64_t mark, Enlisted<T> T::*link) {
    while (head != nullptr && (head->*link).serial > mark)
        delete head; // its destructor unlists it
}

} // namespace bobbin
