// Waiting on this thread's main loop: the loop keeps running (window events, D-Bus answers,
// the engine's callbacks are served) while the caller waits for something they bring about.
#pragma once

#include <functional>

namespace orv {

// Runs the default main context until `done` says so or `milliseconds` have passed, and
// returns `done()`. `done` is asked before the first turn and after every turn of the loop;
// with `recheck_ms` above 0 the loop also turns at least that often, for a `done` that depends
// on the clock rather than on an event.
bool RunMainLoopUntil(const std::function<bool()>& done, int milliseconds, int recheck_ms = 0);

}  // namespace orv
