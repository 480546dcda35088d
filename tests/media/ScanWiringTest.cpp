#include "MediaTestSupport.h"

#include "Kestrine/scan/QNAppEntry.h"
#include "Kestrine/scan/QNDeviceFileRecord.h"
#include "Kestrine/scan/QNScanResource.h"
#include "frameworks/QNBackupCleaner/QNSqliteBackupCleaner.h"
#include "frameworks/QNPelmara/QNSimulatedDevice.h"
#include "platform/core/Dispatch.h"
#include "platform/media/ThumbnailQueue.h"
#include "tools/QNDemoDevice.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace mediatest;

// The scan sheet's large-file and app steps on the demo device.
class ScanWiringTest : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        ASSERT_TRUE(QNDemoDevice::generate(root.filePath("device"), {}, &error)) << error.toStdString();
        QNPelmaraDelegate::setDefaultPelmaraDelegate(std::make_shared<QNSimulatedDevice>(root.filePath("device")));
        QNBackupCleaner::setDefaultBackupCleaner(std::make_shared<QNSqliteBackupCleaner>());
    }
    QNScanResult scan(const QStringList& types) {
        auto sheet = std::make_shared<QNScanResource>();
        sheet->setScanTypeArguments(types);
        sheet->run();
        QElapsedTimer timer;
        timer.start();
        while (sheet->isWorkerRunning() && timer.elapsed() < 30000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            platform::dispatch::drainMainQueue();
            QThread::msleep(1);
        }
        platform::dispatch::waitForGlobalQueue();
        platform::dispatch::drainMainQueue();
        return sheet->scanResultValue();
    }
    DefaultsGuard guard;
    QTemporaryDir root;
};

TEST_F(ScanWiringTest, LargeFilesListTheLibraryVideosTheMediaFilesAndThePdfBooks) {
    const QNScanResult result = scan({"LargeFiles"});
    ASSERT_TRUE(result.largeFiles);
    QStringList records;
    int videosFirst = 0;
    bool recordSeen = false;
    for (const auto& item : *result.largeFiles) {
        if (const auto* photo = std::get_if<std::shared_ptr<QNPhotoItem>>(&item)) {
            EXPECT_FALSE(recordSeen) << "the library's videos come first";
            EXPECT_EQ((*photo)->photoItemType(), QNPhotoItem::kTypeVideo);
            ++videosFirst;
        } else {
            recordSeen = true;
            const auto& record = std::get<std::shared_ptr<QNDeviceFileRecord>>(item);
            records << record->placeHolderFileName();
            EXPECT_GT(record->fileSize(), 0);
            EXPECT_FALSE(record->createDate().isEmpty());
        }
    }
    EXPECT_GT(videosFirst, 0);
    EXPECT_EQ(records, QStringList({"Harbour Lights.mp3", "Slow Tide.mp3", "Day/Night Suite.mp3", "Sailing Day.mp4",
                                    "Harbour Walk (portrait).m4v", "Field Guide to Coastal Birds.pdf", "Manual.pdf",
                                    "Bank Statement Q3.pdf"}));
    EXPECT_FALSE(result.photos);  // photos were not asked for
}

// A private-data search the user stopped leaves the cancel flags raised; the
// next scan still reads the whole media library.
TEST_F(ScanWiringTest, AScanAfterAStoppedSearchStillListsTheMediaLibrary) {
    QNBackupCleaner::defaultBackupCleaner()->setIsCancelled(true);
    QNPelmaraDelegate::defaultPelmaraDelegate()->setIsCancelled(true);
    const QNScanResult result = scan({"LargeFiles"});
    ASSERT_TRUE(result.largeFiles);
    QStringList records;
    for (const auto& item : *result.largeFiles)
        if (const auto* record = std::get_if<std::shared_ptr<QNDeviceFileRecord>>(&item))
            records << (*record)->placeHolderFileName();
    EXPECT_TRUE(records.contains("Harbour Lights.mp3")) << records.join(", ").toStdString();
    EXPECT_TRUE(records.contains("Sailing Day.mp4")) << records.join(", ").toStdString();
}

TEST_F(ScanWiringTest, AppsListEveryAppWithAnIcon) {
    const QNScanResult result = scan({"Apps"});
    ASSERT_TRUE(result.apps);
    QStringList ids;
    for (const QNAppEntry& app : *result.apps) {
        ids << QNAppEntryKeys::bundleIdentifier(app);
        EXPECT_FALSE(QNAppEntryKeys::appIcon(app).isNull()) << ids.last().toStdString();
    }
    for (const char* id : {"com.example.openworld", "com.example.unitflip", "com.example.carrierhub",
                           "com.example.nameless.helper", "com.example.trailmap"})
        EXPECT_TRUE(ids.contains(id)) << id;
}
