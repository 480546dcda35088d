#include "tests/scan/ScanTestSupport.h"

#include "Kestrine/shell/QNCommonUtilities.h"
#include "platform/core/Dispatch.h"
#include "platform/data/Path.h"

#include <QCoreApplication>
#include <QDir>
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
        if (line.startsWith(QLatin1Char('#')))
            continue;
        if (line.isEmpty())
            continue;  // the file's last newline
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

NotificationRecorder::NotificationRecorder(const void* object, std::function<void(const QString&)> onPost)
    : onPost_(std::move(onPost)) {
    observation_ = platform::NotificationCenter::defaultCenter().addObserver(
        QString(), object, [this](const platform::Notification& n) {
            {
                std::lock_guard lock(mutex_);
                names_.append(n.name());
            }
            if (onPost_)
                onPost_(n.name());
        });
}

QStringList NotificationRecorder::names() const {
    std::lock_guard lock(mutex_);
    return names_;
}

QString freshScratchRoot() {
    const QString root = QNCommonUtilities::photosScratchFolder();
    QDir(root).removeRecursively();
    return root;
}

FakeFrameworks::FakeFrameworks() {
    QNPelmaraDelegate::setDefaultPelmaraDelegate(device);
    QNBackupCleaner::setDefaultBackupCleaner(cleaner);
    freshScratchRoot();
}

FakeFrameworks::~FakeFrameworks() {
    platform::dispatch::waitForGlobalQueue();
    platform::dispatch::drainMainQueue();
    QNPelmaraDelegate::setDefaultPelmaraDelegate(nullptr);
    QNBackupCleaner::setDefaultBackupCleaner(nullptr);
}

std::shared_ptr<QNPhotoItem> photoItem(const QString& devicePath, qint64 type, const QString& date) {
    auto item = std::make_shared<QNPhotoItem>();
    item->setDeviceFilePath(devicePath);
    item->setPhotoItemType(type);
    item->setStrCreateDate(date);
    return item;
}

ScanRun runScan(const QStringList& types, std::function<void(QNScanResource&, const QString&)> onPost) {
    ScanRun run;
    run.sheet = std::make_shared<QNScanResource>();
    QNScanResource* sheet = run.sheet.get();
    NotificationRecorder recorder(sheet->notificationObject(), [sheet, onPost](const QString& name) {
        if (onPost && !name.startsWith(QLatin1String("scanProgessInfo")))
            onPost(*sheet, name);
    });
    sheet->setScanTypeArguments(types);
    sheet->run();
    waitUntil([sheet] { return !sheet->isWorkerRunning(); });
    platform::dispatch::waitForGlobalQueue();
    waitUntil([] { return false; }, 50);  // the last posts
    for (const QString& name : recorder.names())
        if (name != QLatin1String("scanProgessInfo"))
            run.notifications.append(name);
    return run;
}
