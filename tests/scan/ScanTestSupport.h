#pragma once

#include "Kestrine/scan/QNScanResource.h"
#include "tests/support/FakeBackupCleaner.h"
#include "tests/support/FakePelmaraDelegate.h"
#include "tests/support/HostileNames.h"
#include "tests/support/MainLoop.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>

// Records, in order, every notification posted with one object.
class NotificationRecorder {
public:
    explicit NotificationRecorder(const void* object, std::function<void(const QString&)> onPost = {});
    QStringList names() const;

private:
    mutable std::mutex mutex_;
    QStringList names_;
    std::function<void(const QString&)> onPost_;
    platform::Observation observation_;
};

// The scan's scratch root, emptied.
QString freshScratchRoot();

// A fake device and a fake cleaner installed as the process-wide defaults for
// the life of the object.
struct FakeFrameworks {
    FakeFrameworks();
    ~FakeFrameworks();
    std::shared_ptr<FakePelmaraDelegate> device = std::make_shared<FakePelmaraDelegate>();
    std::shared_ptr<FakeBackupCleaner> cleaner = std::make_shared<FakeBackupCleaner>();
};

// A photo item as the cleaner hands it over.
std::shared_ptr<QNPhotoItem> photoItem(const QString& devicePath, qint64 type, const QString& date = QString());

// A new scan sheet over `types`, run to its end (the worker returned and the
// main queue drained). `onPost` sees each of its notifications on the main thread.
struct ScanRun {
    std::shared_ptr<QNScanResource> sheet;
    QStringList notifications;
};
ScanRun runScan(const QStringList& types, std::function<void(QNScanResource&, const QString&)> onPost = {});
