#include "tests/scan/ScanTestSupport.h"

#include "Kestrine/shell/QNCommonUtilities.h"
#include "platform/core/Dispatch.h"
#include "platform/data/Path.h"

#include <QDir>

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
