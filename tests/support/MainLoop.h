#pragma once

#include <functional>

// Runs the main loop (and the main queue) until `done` answers true or the
// time is up; answers `done()`.
bool waitUntil(const std::function<bool()>& done, int milliseconds = 20000);

// Runs pending events and main-queue work, three rounds so that work queued
// by queued work runs too.
void pump();
// Work handed back and forth between the shared workers and the main thread
// (a decode, then its hop, then what the hop queues): waits for the workers
// and pumps, three rounds.
void settle();
// Pumps until `done` holds; false once `timeoutMs` has passed without it.
bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 5000);
