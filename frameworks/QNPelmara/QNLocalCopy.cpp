#include "frameworks/QNPelmara/QNLocalCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The process's file-creation mask, read without changing it (umask() would,
// for every thread at once).
mode_t processUmask() {
    static const mode_t mask = [] {
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly))
            for (const QByteArray& line : status.readAll().split('\n'))
                if (line.startsWith("Umask:"))
                    return mode_t(line.mid(6).trimmed().toUInt(nullptr, 8));
        return mode_t(022);
    }();
    return mask;
}

}  // namespace

bool QNLocalCopy::open(const QString& target) {
    discard();
    const QFileInfo info(target);
    if (target.isEmpty() || info.isDir() || !QDir().mkpath(info.absolutePath()))
        return false;
    // A short name of its own: a target name of any length the file system
    // allows still fits.
    temp_ = QFile::encodeName(info.absolutePath() + QStringLiteral("/.qn-part-XXXXXX"));
    fd_ = ::mkostemp(temp_.data(), O_CLOEXEC);
    if (fd_ < 0) {
        temp_.clear();
        return false;
    }
    ::fchmod(fd_, 0666 & ~processUmask());
    target_ = target;
    return true;
}

bool QNLocalCopy::write(const char* data, qint64 size) {
    qint64 written = 0;
    while (fd_ >= 0 && written < size) {
        const ssize_t w = ::write(fd_, data + written, size_t(size - written));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        written += w;
    }
    return fd_ >= 0;
}

bool QNLocalCopy::commit() {
    if (fd_ < 0)
        return false;
    const bool closed = ::close(std::exchange(fd_, -1)) == 0;
    if (!closed || ::rename(temp_.constData(), QFile::encodeName(target_).constData()) != 0) {
        ::unlink(temp_.constData());
        temp_.clear();
        return false;
    }
    temp_.clear();
    return true;
}

void QNLocalCopy::discard() {
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1));
    if (!temp_.isEmpty())
        ::unlink(temp_.constData());
    temp_.clear();
}
