#pragma once

#include <functional>

// Runs the main loop (and the main queue) until `done` answers true or the
// time is up; answers `done()`.
bool waitUntil(const std::function<bool()>& done, int milliseconds = 20000);
