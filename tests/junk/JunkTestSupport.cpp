#include "tests/junk/JunkTestSupport.h"

#include "Kestrine/scan/QNJunkCategory.h"
#include "platform/core/Dispatch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

bool waitUntil(const std::function<bool()>& done, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds)
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        platform::dispatch::drainMainQueue();
        QThread::msleep(1);
    }
    return true;
}

QStringList hostileNames() {
    QFile file(QStringLiteral(KESTRINE_HOSTILE_NAMES));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList names;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        QString line = QString::fromUtf8(raw);
        if (line.startsWith(QLatin1Char('#')) || line.isEmpty())
            continue;
        if (line == QLatin1String("<EMPTY>")) {
            names.append(QLatin1String(""));
            continue;
        }
        line.replace(QLatin1String("<LONG>"), QString(300, QLatin1Char('a')));
        line.replace(QLatin1String("\\0"), QString(QChar(0)));
        line.replace(QLatin1String("\\n"), QLatin1String("\n"));
        line.replace(QLatin1String("\\t"), QLatin1String("\t"));
        names.append(line);
    }
    return names;
}

std::shared_ptr<QNJunkCategory> junkCategory(const QString& key, const QList<QPair<QString, qint64>>& entries) {
    auto category = std::make_shared<QNJunkCategory>();
    category->jtk = key;
    for (const auto& [path, size] : entries) {
        auto entry = std::make_shared<QNJunkEntry>();
        entry->srcPath = path;
        entry->st_size = size;
        category->jlk->append(entry);
    }
    return category;
}

QNJunkCategoryList fiveCategories(const QMap<QString, QList<QPair<QString, qint64>>>& filled) {
    QNJunkCategoryList list;
    for (const QString& key : {QNJunkKeys::kDiagnostics, QNJunkKeys::kDownloads, QNJunkKeys::kUserStorage,
                               QNJunkKeys::kPhotoCaches, QNJunkKeys::kSyncFailed})
        list.append(junkCategory(key, filled.value(key)));
    return list;
}

void Gate::arriveAndWait() {
    std::unique_lock lock(mutex_);
    arrived_ = true;
    cv_.wait_for(lock, std::chrono::seconds(20), [this] { return open_; });
}

bool Gate::hasArrived() const {
    std::lock_guard lock(mutex_);
    return arrived_;
}

void Gate::open() {
    {
        std::lock_guard lock(mutex_);
        open_ = true;
    }
    cv_.notify_all();
}
