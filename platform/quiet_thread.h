// Threads that work beside the main one without taking its signals: a stop signal or the
// keyboard's signal always reaches the main thread, as in a program with one thread.
#pragma once

#include <functional>
#include <thread>

namespace vozudo::platform {

// Starts `body` on a thread that blocks every signal but the crash signals and the wake-up below;
// a thread that is not joinable when the host had none to give.
std::thread StartQuietThread(std::function<void()> body);

// Interrupts the wait in the host call `thread` is making, when that wait can be interrupted (a
// FUSE request, a pipe); the call then fails with EINTR. A thread between two calls is not
// affected, so a caller that wants it to notice must also have set its own flag first.
void WakeQuietThread(std::thread& thread);

}  // namespace vozudo::platform
