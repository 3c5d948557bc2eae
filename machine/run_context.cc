// run_context.cc -- the one run context.
#include "machine/run_context.h"

namespace bobbin {

RunContext runContext;

} // namespace bobbin
