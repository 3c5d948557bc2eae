// menu.h -- reading the menu's one character.
#pragma once

#include <cstdio>

#include "threads/utility.h"

namespace bobbin {

// MenuChoice() discards whatever in has buffered, reads one character and
// returns the entry of the simulation it chooses ('1' to '4'), or null for
// any other character and for the end of input. Only that character is
// read: the rest of the line stays unread.
VoidNoArgFunctionPtr MenuChoice(FILE *in);

} // namespace bobbin
