// stackarea.h -- the memory of a forked thread's stack: an area of
// ThreadStackWords words with an inaccessible guard page below it, at most
// a page's worth of unused bytes away.
//
// The guard word in the area's lowest word is noticed only at the next
// switch; the guard page stops an overflow as it reaches the page, before
// it can overwrite anything that belongs to anyone, with a message that
// names the thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bobbin {

// MaxStackAreas: how many areas can be in use at once; one more ends the
// run with "Thread "NAME" is one too many: more than 16,384 threads at
// once" on stderr, as an abort. Each area prepared is two of the host's mappings (its guard
// page and itself), and the host's default limit of 65,530 mappings leaves
// room for little more than twice as many.
constexpr size_t MaxStackAreas = 16384;

// AllocateStackArea() returns the lowest word of an area of
// ThreadStackWords words for the thread named `owner` (the pointer is
// kept, not the text). A fault in the page below the area prints
// "Stack overflow in thread "owner"" on stderr and aborts.
uint32_t *AllocateStackArea(const char *owner);

// UseSignalStack() has fatal signals handled on a stack of this module's
// own from now on, once per process: a thread that overflowed its stack has
// no room left to handle the fault on.
void UseSignalStack();

// GuardPageOwner() is the owner of the area whose guard page holds
// address, or null when no area in use has its guard page there. Safe in a
// signal handler.
const char *GuardPageOwner(const void *address);

// FreeStackArea() takes back an area that AllocateStackArea returned. The
// area stays mapped, guard page and all, for the next thread: once as many
// areas have been in use at once as a run needs, threads come and go, run
// after run, without a system call.
void FreeStackArea(uint32_t *area);

// StackAreasInUse() is how many areas are handed out and not yet given back;
// StackAreasPrepared() how many have been made ready, at one system call
// each, since the start or the last ReleaseStackAreas(): the most that were
// in use at once.
size_t StackAreasInUse();
size_t StackAreasPrepared();

// ReleaseStackAreas() gives every area back to the host, none being in use:
// the next ones are prepared anew. Each kept area is two mappings that a fork
// of this process must copy, so that a process that has had thousands of
// threads and then forks calls it first.
void ReleaseStackAreas();

} // namespace bobbin
