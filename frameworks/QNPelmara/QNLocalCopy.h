#pragma once

#include <QByteArray>
#include <QString>

// A file on the computer written whole or not at all: under a temporary name
// beside its target, renamed over it by commit(). No flush to disk: copies to
// the computer are scratch or export data, and one flush per file makes runs
// of thousands of small files many times slower.
class QNLocalCopy {
public:
    QNLocalCopy() = default;
    ~QNLocalCopy() { discard(); }
    QNLocalCopy(const QNLocalCopy&) = delete;
    QNLocalCopy& operator=(const QNLocalCopy&) = delete;

    // Makes the target's folders; false when they or the file cannot be made.
    bool open(const QString& target);
    int fd() const { return fd_; }
    bool write(const char* data, qint64 size);
    bool commit();
    void discard();

private:
    QString target_;
    QByteArray temp_;
    int fd_ = -1;
};
