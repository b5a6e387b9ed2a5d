// `kernelhost run --stop-with=PID`: the host stops as on SIGTERM once process PID has ended, so
// a host started for one program (a test) never outlives it, however that program died.
#pragma once

#include <sys/types.h>

namespace Host {

// Watches `pid` on a thread of its own; when it ends, SIGTERM goes to this process.
// False when `pid` is not running now.
bool stopWhenProcessEnds(pid_t pid);

} // namespace Host
