// contain_signals_web.cc -- fatal signals and the run's clock on
// WebAssembly: there are none. A fault of the module's traps it whole, and
// no signal can cut into a run in progress; a run that never gives the
// processor back but lets the clock tick still ends at its tick budget.
#include "threads/contain_state.h"

namespace bobbin::contain {

void ArmSignals() {}
void KeepClockArmed() {}

} // namespace bobbin::contain
