#include "Kestrine/managers/QNRemovePhotos.h"
#include "frameworks/QNBackupCleaner/QNBackupCleanerFramework.h"
#include "frameworks/QNPelmara/QNSimulatedDevice.h"
#include "platform/core/Dispatch.h"
#include "tests/managers_photo/PhotoTestSupport.h"
#include "tests/scan/ScanTestSupport.h"
#include "tests/support/UsbDeviceLink.h"
#include "tools/QNDemoDevice.h"
#include "tools/QNDemoPhotoLibrary.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>

#include "tests/support/QtGTestPrinters.h"

#include <gtest/gtest.h>

namespace {

namespace Case = QNDemoPhotoLibrary::Case;

QStringList filesBelow(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(folder).relativeFilePath(it.next()));
    files.sort();
    return files;
}

// The scan, an export of a date group and a delete through the photo manager
// on the demo device's real photo library, read and edited by the real
// backup cleaner on the simulated device.
class DemoPhotoManager : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        folder_ = dir_.filePath("device");
        ASSERT_TRUE(QNDemoDevice::generate(folder_, {}, &error)) << error.toStdString();
        afc_ = folder_ + "/afc";
        ASSERT_TRUE(QFileInfo::exists(afc_ + "/PhotoData/Photos.sqlite"));
        QNPelmaraDelegate::setDefaultPelmaraDelegate(makeDevice());
        ASSERT_TRUE(waitUntil([] { return QNPelmaraDelegate::defaultPelmaraDelegate()->deviceIsTrusted(); }));
        QNBackupCleaner::setDefaultBackupCleaner(QNBackupCleanerFramework::installDefaultBackupCleaner());
        freshScratchRoot();
        const ScanRun run = runScan({"Photos"});
        const QNScanResult result = run.sheet->scanResultValue();
        ASSERT_TRUE(result.photos);
        groups_ = *result.photos;
        for (const auto& g : groups_)
            for (const auto& e : g->mDataSource())
                items_.insert(e.as<QNPhotoItem>()->deviceFilePath(), e.as<QNPhotoItem>());
    }
    void TearDown() override {
        platform::dispatch::waitForGlobalQueue();
        platform::dispatch::drainMainQueue();
        QNPelmaraDelegate::setDefaultPelmaraDelegate(nullptr);
        QNBackupCleaner::setDefaultBackupCleaner(nullptr);
    }
    virtual std::shared_ptr<QNPelmaraDelegate> makeDevice() { return std::make_shared<QNSimulatedDevice>(folder_); }
    void exportThenDeleteLeavesTheDeviceLibraryConsistent();
    std::shared_ptr<QNRemovePhotos> open(int* ended) {
        auto sheet = std::make_shared<QNRemovePhotos>(groups_);
        sheet->window();
        sheet->onRunEnded = [ended] { ++*ended; };
        return sheet;
    }
    QString thumbFolder(const QString& photo) const { return afc_ + "/PhotoData/Thumbnails/V2" + photo; }

    QTemporaryDir dir_;
    QString folder_, afc_;
    QNItemContainerList groups_;
    QMap<QString, QNPhotoItemPtr> items_;
};

// The same over USB: the backend talks to the device emulator serving the folder.
class DemoPhotoManagerOverUsb : public DemoPhotoManager {
protected:
    std::shared_ptr<QNPelmaraDelegate> makeDevice() override {
        link_ = std::make_unique<UsbDeviceLink>(folder_);
        link_->device()->applicationDidFinishLaunching();
        return link_->device();
    }
    void TearDown() override {
        DemoPhotoManager::TearDown();
        link_.reset();
    }
    std::unique_ptr<UsbDeviceLink> link_;
};

// As a user would: check a date group and export it, then delete some photos.
TEST_F(DemoPhotoManager, ExportThenDeleteLeavesTheDeviceLibraryConsistent) {
    exportThenDeleteLeavesTheDeviceLibraryConsistent();
}

TEST_F(DemoPhotoManagerOverUsb, ExportThenDeleteLeavesTheDeviceLibraryConsistent) {
    exportThenDeleteLeavesTheDeviceLibraryConsistent();
}

void DemoPhotoManager::exportThenDeleteLeavesTheDeviceLibraryConsistent() {
    {
        std::shared_ptr<QNItemContainer> group;
        for (const auto& g : groups_)
            if (g->mDataSource().contains(QNContainerItem(items_.value(Case::kPhoto))))
                group = g;
        ASSERT_TRUE(group);
        group->setAllItemsChecked(true);
        QTemporaryDir root;
        FixedFolderPanel panel(root.path());
        int ended = 0;
        auto sheet = open(&ended);
        sheet->slotExport();
        ASSERT_TRUE(waitUntil([&] { return ended == 1; }));
        const QStringList exported = QDir(sheet->photoSavePath()).entryList(QDir::Files);
        EXPECT_EQ(quint64(exported.size()), group->count()) << exported.join(", ").toStdString();
        EXPECT_TRUE(QDir(sheet->photoSavePath()).entryList(QDir::Files | QDir::Hidden).filter(".part").isEmpty());
        group->setAllItemsChecked(false);
    }

    const QStringList chosen = {Case::kPhoto, Case::kLivePhoto, Case::kSameName, Case::kWalOnlyPhoto};
    for (const QString& path : chosen) {
        const QNPhotoItemPtr item = items_.value(path);
        ASSERT_NE(item, nullptr) << path.toStdString();
        item->setIsSelected(true);
    }
    for (const auto& g : groups_)
        g->updateState();
    const QStringList before = filesBelow(afc_ + "/DCIM");
    const auto photoDataEntries = [&] {
        return QDir(afc_ + "/PhotoData").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    };
    const QStringList photoDataBefore = photoDataEntries();
    ASSERT_TRUE(QNDemoPhotoLibrary::checkConsistency(afc_, {Case::kOriginalGone}).isConsistent());

    int ended = 0;
    auto sheet = open(&ended);
    sheet->slotDelete();
    ASSERT_TRUE(waitUntil([&] { return ended == 1; }));
    EXPECT_EQ(sheet->deletePhotos().size(), chosen.size());

    const auto report = QNDemoPhotoLibrary::checkConsistency(afc_, {Case::kOriginalGone});
    EXPECT_TRUE(report.isConsistent()) << report.describe().toStdString();
    EXPECT_FALSE(report.staleWal);
    const QString wal = afc_ + "/PhotoData/Photos.sqlite-wal";
    EXPECT_TRUE(!QFileInfo::exists(wal) || !QNDemoPhotoLibrary::walHasCommittedFrames(wal));
    // Nothing of the rewrite's own is left beside the library.
    for (const QString& entry : photoDataEntries())
        EXPECT_TRUE(photoDataBefore.contains(entry)) << entry.toStdString();

    // The chosen photos, their movie and their thumbnails are gone; the rest stays.
    QStringList expected = before;
    for (const QString& path : chosen + QStringList{Case::kLivePhotoMovie}) {
        EXPECT_FALSE(QFileInfo::exists(afc_ + path)) << path.toStdString();
        EXPECT_FALSE(QFileInfo::exists(thumbFolder(path))) << path.toStdString();
        expected.removeAll(path.mid(QStringLiteral("/DCIM/").size()));
    }
    EXPECT_EQ(filesBelow(afc_ + "/DCIM"), expected);
    EXPECT_TRUE(QFileInfo::exists(thumbFolder(Case::kOnly5003)));
    EXPECT_TRUE(QFileInfo::exists(afc_ + "/PhotoData/Photos.sqlite"));
    for (const auto& g : sheet->remainPhotos())
        for (const auto& e : g->mDataSource())
            EXPECT_FALSE(chosen.contains(e.as<QNPhotoItem>()->deviceFilePath()));

    // A second delete on the rewritten library still keeps it whole.
    for (const auto& g : sheet->remainPhotos()) {
        if (g->count() > 0) {
            g->setAllItemsChecked(true);
            break;
        }
    }
    sheet->slotDelete();
    ASSERT_TRUE(waitUntil([&] { return ended == 2; }));
    const auto again = QNDemoPhotoLibrary::checkConsistency(afc_, {Case::kOriginalGone});
    EXPECT_TRUE(again.isConsistent()) << again.describe().toStdString();
}

}  // namespace
