// written_web.cc -- the kernel's own locks, conditions and alarm clock in
// the web module. A native build renames the operations those files define
// in their objects (cmake/written_object.sh); the toolchain of WebAssembly
// objects cannot, so here the compiler renames them: every header is read
// first, unrenamed, and the names are changed for the files' own bodies.
#include "machine/interrpt.h"
#include "threads/alarm.h"
#include "threads/race.h"
#include "threads/schedule.h"
#include "threads/synch.h"
#include "threads/system.h"

#define Acquire WrittenAcquire
#define Release WrittenRelease
#include "threads/lock.cc"
#undef Acquire
#undef Release

#define Wait WrittenWait
#define Signal WrittenSignal
#define Broadcast WrittenBroadcast
#include "threads/condition.cc"
#undef Wait
#undef Signal
#undef Broadcast

#define GoToSleepUntil WrittenGoToSleepUntil
#include "threads/alarm.cc"
#undef GoToSleepUntil
