// stackarea.h -- the memory of a forked thread's stack: an area of
// ThreadStackWords words with an inaccessible guard page below it, at most
// a page's worth of unused bytes away.
//
// The guard word in the area's lowest word is noticed only at the next
// switch; the guard page stops an overflow as it reaches the page, before
// it can overwrite anything that belongs to anyone, with a message that
// names the thread.
#pragma once

#include <cstdint>

namespace bobbin {

// AllocateStackArea() returns the lowest word of an area of
// ThreadStackWords words for the thread named `owner` (the pointer is
// kept, not the text). A fault in the page below the area prints
// "Stack overflow in thread "owner"" on stderr and aborts.
uint32_t *AllocateStackArea(const char *owner);

// FreeStackArea() takes back an area that AllocateStackArea returned.
void FreeStackArea(uint32_t *area);

} // namespace bobbin
