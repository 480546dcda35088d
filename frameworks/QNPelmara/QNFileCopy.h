#pragma once

#include <QtGlobal>

// Whole-file copies between open descriptors: a reflink where the file system
// has them, else an in-kernel copy, else large buffered reads and writes.
namespace QNFileCopy {

// Copies from the start of `in` to `out` (both at offset 0, `out` empty).
// Answers the bytes copied, or -1 on an error.
qint64 copyAll(int in, int out);

}  // namespace QNFileCopy
