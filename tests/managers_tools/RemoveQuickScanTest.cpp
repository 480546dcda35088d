/*
 * Opens the scan summary on a made-up scan result, cleans categories through the tools it
 * launches, and checks the remaining and freed byte figures after each one. The scan result, the
 * tools and the fixture share the same items, so a tool's deletions show in the summary once its
 * sheet has closed. Figures build on each other within a test, so the order of the cleaning steps
 * matters. The summary's own end codes are collected by the host window.
 */
#include "Kestrine/managers/QNQuickScanTableViewItem.h"
#include "Kestrine/managers/QNRemoveApp.h"
#include "Kestrine/managers/QNRemoveLargeFiles.h"
#include "Kestrine/managers/QNRemovePhotos.h"
#include "Kestrine/managers/QNRemoveQuickScan.h"
#include "Kestrine/interfaces/QNPelmaraNotifications.h"
#include "Kestrine/scan/QNRemoveJunk.h"
#include "Kestrine/shell/QNCommonUtilities.h"
#include "platform/core/Dispatch.h"
#include "platform/core/NotificationCenter.h"
#include "platform/widgets/SheetCodes.h"
#include "tests/managers_tools/LargeFilesTestSupport.h"
#include "tests/managers_tools/ManagersTestSupport.h"
#include "tests/support/FakePelmaraDelegate.h"
#include "tests/support/QtGTestPrinters.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

using S = QNRemoveQuickScan;

// Builds a category from path and size pairs, appending to the list that the category already
// owns. Without pairs it stays an empty category, which counts as 0 bytes.
std::shared_ptr<QNJunkCategory> category(const QString& key, const QList<QPair<QString, qint64>>& entries) {
    auto c = std::make_shared<QNJunkCategory>();
    c->jtk = key;
    for (const auto& [path, size] : entries) {
        auto e = std::make_shared<QNJunkEntry>();
        e->srcPath = path;
        e->st_size = size;
        c->jlk->append(e);
    }
    return c;
}

// The identifier serves as the name too. The summary counts static and dynamic bytes together, so
// 400 and 600 make an app of 1,000 bytes.
QNAppEntry app(const QString& id, qint64 staticBytes, qint64 dynamicBytes) {
    return {{QStringLiteral("CFBundleIdentifier"), id},
            {QStringLiteral("CFBundleName"), id},
            {QStringLiteral("StaticDiskUsage"), staticBytes},
            {QStringLiteral("DynamicDiskUsage"), dynamicBytes}};
}

// Sets up a result whose parts add up to 69,900 bytes: 300 junk, 5,000 photos, 40,600 large files
// and 24,000 apps. The record and the photo group are also kept as members, so that a test can
// select the very objects a tool shows.
class RemoveQuickScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake = std::make_shared<FakePelmaraDelegate>();
        QNPelmaraDelegate::setDefaultPelmaraDelegate(fake);
        // Junk: 300 bytes in two categories, the rest empty.
        result.junkFiles = QNJunkCategoryList{
            category(QNJunkKeys::kDiagnostics, {{"/a.ips", 100}}),
            category(QNJunkKeys::kDownloads, {{"/Downloads/b.tmp", 200}}),
            category(QNJunkKeys::kUserStorage, {}),
            category(QNJunkKeys::kPhotoCaches, {}),
            category(QNJunkKeys::kSyncFailed, {}),
        };
        fake->setCrashReport("/a.ips", QByteArray(100, 'a'));
        fake->setDeviceFile("/Downloads/b.tmp", QByteArray(200, 'b'));
        // Photos: one group, one of its two photos already deleted.
        auto group = std::make_shared<QNItemContainer>();
        auto kept = std::make_shared<QNPhotoItem>();
        kept->setDeviceFilePath("/DCIM/100APPLE/IMG_0001.JPG");
        kept->setNumOriginalFileSize(5000);
        // The device file is just 10 bytes long while the photo claims 5,000. The summary's
        // figures come from the scanned sizes, not from what lies on the device.
        fake->setDeviceFile(kept->deviceFilePath(), QByteArray(10, 'p'));
        auto gone = std::make_shared<QNPhotoItem>();
        gone->setNumOriginalFileSize(7000);
        // Marked deleted, so its 7,000 bytes count neither as remaining now nor as freed when the
        // group is emptied later.
        gone->setIsDeleted(true);
        group->addItem(kept);
        group->addItem(gone);
        result.photos = QNPhotoGroupList{group};
        photoGroup = group;
        // Large files: a record, a video and a deleted video.
        record = fileRecord("/Media/big.mov", 40000);
        fake->setDeviceFile("/Media/big.mov", QByteArray(10, 'm'));
        // The deleted video's 900 bytes are left out, so the category comes to 40,000 + 600.
        result.largeFiles = QNLargeFileList{record, videoItem("/DCIM/100APPLE/IMG_1.MP4", 600),
                                            videoItem("/DCIM/100APPLE/IMG_2.MP4", 900, true)};
        // Apps: 1,000 + 3,000 + 20,000 bytes.
        result.apps = QNAppEntryList{app("com.one", 400, 600), app("com.three", 1000, 2000), app("com.keep", 20000, 0)};
        for (const auto& e : *result.apps)
            fake->setApp(e.value("CFBundleIdentifier").toString(), e);
    }
    void TearDown() override {
        // Workers first, then the main queue they may have posted to, and the delegate last, since
        // both can still call it.
        platform::dispatch::waitForGlobalQueue();
        platform::dispatch::drainMainQueue();
        QNPelmaraDelegate::setDefaultPelmaraDelegate(nullptr);
    }
    std::shared_ptr<S> open(const QNScanResult& r) {
        auto w = std::make_shared<S>(r);
        host.window.show();
        host.window.beginSheet(w.get(), host.recorder());
        QCoreApplication::processEvents();
        return w;
    }
    // Gives null when the row has no cell of the expected type, so a caller can fail with a
    // message. The button belongs to the cell and is only borrowed.
    static platform::Button* doneButton(S& s, int row) {
        auto* cell = qobject_cast<QNQuickScanTableViewItem*>(s.scanTableView->viewAtColumn_row(0, row));
        return cell ? cell->privateDone.data() : nullptr;
    }
    static QString rowTitle(S& s, int row) {
        auto* cell = qobject_cast<QNQuickScanTableViewItem*>(s.scanTableView->viewAtColumn_row(0, row));
        return cell ? cell->privatedataTitle->stringValue() : QString();
    }
    // The two labels' numbers.
    static void expectLabels(S& s, quint64 remaining, quint64 freed) { expectSummaryLabels(s, remaining, freed); }
    // The photo manager opened from the summary deletes every photo of `group`.
    static void deletePhotoGroup(S& s, const std::shared_ptr<QNItemContainer>& group) {
        auto photos = s.removePhotos();
        ASSERT_TRUE(photos);
        ASSERT_TRUE(s.hasSheet(photos.get()));
        // Checks the items directly, so the manager's buttons have to be refreshed before Delete
        // will take a click.
        group->setAllItemsChecked(true);
        photos->updateCpRmButtonState();
        photos->btnDelete->click();
        ASSERT_TRUE(waitUntil([&] { return !photos->isExportingOrDeleting(); }));
        // Zero means that the photo already gone was dropped from the group as well, not just the
        // one removed in this run.
        EXPECT_EQ(group->count(), 0u);
        photos->btnBack->click();
        EXPECT_FALSE(s.hasSheet(photos.get()));
    }
    // Clean button of `row`, then `work` on the opened sheet, which must end.
    void clean(S& s, int row, const std::function<void()>& work) {
        // A row that shows Done has a disabled button, so cleaning it stops here. The ASSERT
        // leaves only this helper; the test that called it goes on.
        platform::Button* button = doneButton(s, row);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isEnabled());
        button->click();
        QCoreApplication::processEvents();
        work();
        // A fixed pause, as its condition is never true, for the summary to take over the closed
        // tool's results before the figures are read.
        waitUntil([] { return false; }, 30);
    }
    std::shared_ptr<FakePelmaraDelegate> fake;
    QNScanResult result;
    std::shared_ptr<QNDeviceFileRecord> record;
    std::shared_ptr<QNItemContainer> photoGroup;
    HostWindow host;
};

TEST_F(RemoveQuickScanTest, OpeningShowsEachCategoryAndTheTotal) {
    auto s = open(result);
    const struct {
        QString type;
        quint64 size;
    } sizes[] = {{"JunkFiles", 300}, {"TempFiles", 0}, {"Photos", 5000}, {"LargeFiles", 40600}, {"Apps", 24000}};
    for (int row = 0; row < 5; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(s->filesTypeSize(sizes[row].type), sizes[row].size);
        // The type name is matched without regard to case, while an empty or unknown one gives 0,
        // as checked below.
        EXPECT_EQ(s->filesTypeSize(sizes[row].type.toLower()), sizes[row].size);
        EXPECT_TRUE(rowTitle(*s, row).endsWith(":    " + QNCommonUtilities::sizeFormat(sizes[row].size)));
        EXPECT_EQ(doneButton(*s, row)->isEnabled(), sizes[row].size != 0);
        EXPECT_EQ(doneButton(*s, row)->title(), sizes[row].size != 0 ? QStringLiteral("Clean") : QStringLiteral("Done"));
    }
    EXPECT_EQ(s->filesTypeSize(QString()), 0u);
    EXPECT_EQ(s->filesTypeSize("Other"), 0u);
    expectLabels(*s, 69900, 0);
}

TEST_F(RemoveQuickScanTest, EmptyOrDeletedOnlyCategoriesShowDone) {
    QNScanResult r;
    // Covers three kinds of nothing: junk and photos are never set, the app list is set but empty,
    // and the large files hold just a deleted video. All must count as 0.
    r.apps = QNAppEntryList{};
    r.largeFiles = QNLargeFileList{videoItem("/DCIM/x.MP4", 900, true)};
    auto s = open(r);
    for (int row = 0; row < 5; ++row) {
        SCOPED_TRACE(row);
        EXPECT_FALSE(doneButton(*s, row)->isEnabled());
    }
    expectLabels(*s, 0, 0);
}

TEST_F(RemoveQuickScanTest, FreedAndRemainingFollowEachTool) {
    auto s = open(result);
    // The app remover uninstalls the apps of 1,000 and 3,000 bytes.
    clean(*s, 4, [&] {
        auto apps = s->removeAppDlg();
        ASSERT_TRUE(apps);
        // The table sorts by size, so the row numbers differ from the order in the scan result:
        // row 0 is the app to keep.
        for (qint64 row : {1, 2}) {  // largest first: com.keep, com.three, com.one
            auto* box = qobject_cast<platform::CheckBox*>(apps->mAppTableView->viewAtColumn_row(0, row));
            ASSERT_NE(box, nullptr);
            box->click();
        }
        apps->clickRemove();
        ASSERT_TRUE(waitUntil([&] { return !apps->isRunningRemove(); }));
        apps->clickBack();
    });
    EXPECT_EQ(s->filesTypeSize("Apps"), 20000u);
    EXPECT_TRUE(rowTitle(*s, 4).endsWith(QNCommonUtilities::sizeFormat(20000)));
    // 69,900 less the 4,000 bytes of the two apps leaves 65,900. In each later step too, what
    // leaves the first figure is added to the second.
    expectLabels(*s, 65900, 4000);

    // The large-file manager deletes the record.
    clean(*s, 3, [&] {
        auto lf = s->removeLargeFiles();
        ASSERT_TRUE(lf);
        // This is the same object that the manager's list holds, so setting it here selects the
        // row there.
        record->setIsSelected(true);
        lf->updateCpRmButtonState();
        lf->btnDelete->click();
        ASSERT_TRUE(waitUntil([&] { return !lf->isExportingOrDeleting(); }));
        lf->slotBack();
    });
    EXPECT_FALSE(fake->hasDeviceFile("/Media/big.mov"));
    // The video stays, with its 600 bytes. The 40,000 of the record move over: 65,900 becomes
    // 25,900 and 4,000 becomes 44,000.
    EXPECT_EQ(s->filesTypeSize("LargeFiles"), 600u);
    expectLabels(*s, 25900, 44000);

    // The junk cleaner removes both categories.
    clean(*s, 0, [&] {
        auto junk = s->removeJunk();
        ASSERT_TRUE(junk);
        junk->btnRemove->click();
        ASSERT_TRUE(waitUntil([&] { return !junk->isExportingOrDeleting(); }));
        junk->slotBack();
    });
    EXPECT_EQ(s->filesTypeSize("JunkFiles"), 0u);
    expectLabels(*s, 25600, 44300);
    EXPECT_FALSE(doneButton(*s, 0)->isEnabled());

    // The photo manager deletes the photo left (and drops the one already gone).
    clean(*s, 2, [&] { deletePhotoGroup(*s, photoGroup); });
    EXPECT_FALSE(fake->hasDeviceFile("/DCIM/100APPLE/IMG_0001.JPG"));
    EXPECT_EQ(s->filesTypeSize("Photos"), 0u);
    EXPECT_TRUE(rowTitle(*s, 2).endsWith(QNCommonUtilities::sizeFormat(0)));
    EXPECT_FALSE(doneButton(*s, 2)->isEnabled());
    // What is left is the 20,000-byte app and the 600-byte video. The freed figure grows by 5,000
    // and not 12,000, because the deleted photo was never counted.
    expectLabels(*s, 20600, 49300);
    // Four tools have been closed by now, and none of them may end the summary itself.
    EXPECT_TRUE(host.codes.isEmpty());
}

// The groups a delete emptied leave the summary with the photo manager, so a
// manager opened again is handed only groups that still hold photos.
TEST_F(RemoveQuickScanTest, PhotoManagerHandsBackOnlyTheGroupsLeft) {
    auto later = std::make_shared<QNItemContainer>();
    auto photo = std::make_shared<QNPhotoItem>();
    photo->setDeviceFilePath("/DCIM/100APPLE/IMG_0002.JPG");
    photo->setNumOriginalFileSize(3000);
    fake->setDeviceFile(photo->deviceFilePath(), QByteArray(10, 'q'));
    later->addItem(photo);
    // The list is shared with the result and extended before the summary opens, so the total
    // starts at 72,900 instead of 69,900.
    result.photos->append(later);
    auto s = open(result);
    EXPECT_EQ(s->filesTypeSize("Photos"), 8000u);

    clean(*s, 2, [&] { deletePhotoGroup(*s, photoGroup); });
    ASSERT_TRUE(s->dicResource().photos);
    // Compares the group pointers, so the second group has to come back as the same object and not
    // as a copy with equal content.
    EXPECT_EQ(*s->dicResource().photos, QNPhotoGroupList{later});
    EXPECT_EQ(s->filesTypeSize("Photos"), 3000u);
    expectLabels(*s, 67900, 5000);

    // Opened again: checking all checks everything it shows.
    clean(*s, 2, [&] {
        auto photos = s->removePhotos();
        ASSERT_TRUE(photos);
        EXPECT_EQ(photos->remainPhotos(), QNItemContainerList{later});
        photos->photoCheckAll->click();
        EXPECT_EQ(photos->photoCheckAll->state(), platform::kCheckStateOn);
        // If the emptied group were still handed over, the manager would hold more than it shows;
        // here checking all must leave nothing unselected.
        EXPECT_TRUE(photos->allItemsIsSelected());
        photos->btnBack->click();
    });
    expectLabels(*s, 67900, 5000);
}

TEST_F(RemoveQuickScanTest, ToolClosedWithoutChangeLeavesTheFigures) {
    auto s = open(result);
    clean(*s, 3, [&] { s->removeLargeFiles()->slotBack(); });
    clean(*s, 4, [&] { s->removeAppDlg()->clickBack(); });
    // Opening and closing a tool must not count its category as freed or add it to the total a
    // second time.
    expectLabels(*s, 69900, 0);
}

TEST_F(RemoveQuickScanTest, EndsWithItsCodes) {
    auto s = open(result);
    s->btnScan->click();
    EXPECT_EQ(host.codes, QList<int>{platform::kSheetReturnContinue});
    auto t = open(result);
    t->btnBack->click();
    // The first sheet's code is still in the list, so the second sheet's is read from the end.
    EXPECT_EQ(host.codes.last(), platform::kSheetReturnBack);
}

TEST_F(RemoveQuickScanTest, DeviceGoneWhileAManagerIsOpenEndsTheSummary) {
    auto s = open(result);
    doneButton(*s, 4)->click();
    ASSERT_TRUE(s->removeAppDlg());
    platform::NotificationCenter::defaultCenter().post(QNPelmaraNotifications::kDeviceDisconnected);
    ASSERT_TRUE(waitUntil([&] { return !host.codes.isEmpty(); }));
    // Exactly one code is expected although two sheets were open: the app remover has to go
    // without adding a code of its own, and the summary must not end twice.
    EXPECT_EQ(host.codes, QList<int>{platform::kSheetReturnBack});
}

}  // namespace
