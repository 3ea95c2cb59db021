// A thread that works beside the run's own and should only take the CPU time the run leaves.
#pragma once

namespace vozudo::platform {

// Lowers the calling thread's scheduling priority to the host's lowest (nice 19), for that thread
// alone; the others of the process keep theirs. Not the idle class: a thread in it can hold what
// another waits for (a look-up under way in the kernel) while every CPU is kept busy by others.
// No call at all for a thread already at the lowest; nothing happens where the host refuses, and
// whether it took is the caller's to ask.
void GiveWayToOtherThreads();
// The calling thread's nice value (-20 to 19).
int ThreadNiceValue();

}  // namespace vozudo::platform
