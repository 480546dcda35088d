#pragma once
// What the backup and restore tests share: a digest of a folder tree, and
// the backup and restore notifications of one device in order.

#include "Kestrine/interfaces/QNPelmaraNotifications.h"
#include "platform/core/NotificationCenter.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMap>
#include <QVariantMap>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

// Every file and folder below root (links included, not followed), with a
// digest of the content. A device folder's task lock file, made by the first
// backup, restore or erase, holds nothing and is left out.
inline QMap<QString, QByteArray> snapshotTree(const QString& root) {
    QMap<QString, QByteArray> out;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString rel = path.mid(root.size() + 1);
        if (rel == ".task.lock" && info.isFile() && info.size() == 0)
            continue;
        if (info.isSymLink())
            out.insert(rel, "link:" + info.symLinkTarget().toUtf8());
        else if (info.isDir())
            out.insert(rel, "dir");
        else {
            QFile f(path);
            out.insert(rel, QCryptographicHash::hash(f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray(),
                                                     QCryptographicHash::Sha1));
        }
    }
    return out;
}

// Backup and restore notifications of one device, in order.
class TaskRecorder {
public:
    explicit TaskRecorder(const void* poster) {
        namespace N = QNPelmaraNotifications;
        for (const QString& name : {N::kBackupProgress, N::kBackupResult, N::kRestoreProgress, N::kRestoreResult})
            observations_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
                name, poster, [this](const platform::Notification& n) {
                    std::lock_guard lock(mutex_);
                    posts_.append({n.name(), n.userInfo()});
                    changed_.notify_all();
                }));
    }
    struct Post {
        QString name;
        QVariantMap info;
    };
    // The next result of that name after the ones already taken.
    std::optional<QVariantMap> waitForResult(const QString& name, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex_);
        std::optional<QVariantMap> found;
        changed_.wait_for(lock, timeout, [&] {
            for (qsizetype i = taken_; i < posts_.size(); ++i)
                if (posts_[i].name == name) {
                    found = posts_[i].info;
                    taken_ = i + 1;
                    return true;
                }
            return false;
        });
        return found;
    }
    // A copy of its own, made under the lock: a list sharing its data with
    // posts_ would be detached by the caller while the poster appends.
    QList<Post> posts() const {
        std::lock_guard lock(mutex_);
        return QList<Post>(posts_.cbegin(), posts_.cend());
    }
    void clear() {
        std::lock_guard lock(mutex_);
        posts_.clear();
        taken_ = 0;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    QList<Post> posts_;
    qsizetype taken_ = 0;
    std::vector<platform::Observation> observations_;
};
