#include "frameworks/QNPelmara/QNFileCopy.h"

#include <atomic>
#include <cerrno>
#include <vector>

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace QNFileCopy {

namespace {

constexpr size_t kRangeChunk = size_t(1) << 30;
// Once a file system has refused clones, later copies skip the attempt (one
// failing call per file adds up over thousands of small files). Shared by
// every copying thread.
std::atomic<bool> cloneRefused{false};
constexpr size_t kBufferBytes = size_t(4) << 20;

qint64 bufferedCopy(int in, int out, qint64 done) {
    std::vector<char> buffer(kBufferBytes);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            return done;
        ssize_t written = 0;
        while (written < n) {
            const ssize_t w = ::write(out, buffer.data() + written, size_t(n - written));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return -1;
            written += w;
        }
        done += n;
    }
}

}  // namespace

qint64 copyAll(int in, int out) {
    if (!cloneRefused.load(std::memory_order_relaxed)) {
        if (::ioctl(out, FICLONE, in) == 0) {
            struct stat st {};
            return ::fstat(out, &st) == 0 ? qint64(st.st_size) : -1;
        }
        if (errno == EOPNOTSUPP || errno == ENOTTY || errno == EINVAL || errno == ENOSYS)
            cloneRefused.store(true, std::memory_order_relaxed);
    }
    qint64 done = 0;
    for (;;) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, kRangeChunk, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Not offered between these files: fall back where nothing was written yet.
            if (done == 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                              errno == EBADF || errno == EPERM))
                return bufferedCopy(in, out, 0);
            return -1;
        }
        if (n == 0)
            return done;
        done += n;
    }
}

}  // namespace QNFileCopy
