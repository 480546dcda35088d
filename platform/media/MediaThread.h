#pragma once

// Decoding a file can take long and must never stall the windows: every
// decoder of platform::media refuses to run on the main thread (it answers
// nothing and logs why). Workers, the thumbnail queue and plain threads may
// call them.
namespace platform::media {

// True (and a warning naming `what`) on the main thread.
bool refusedOnMainThread(const char* what);

}  // namespace platform::media
