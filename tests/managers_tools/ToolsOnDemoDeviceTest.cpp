/*
 * Drives the launcher and the real cleaning tools from button click to result, on a device that is
 * just a generated folder, and compares what the windows show with the files and apps left in that
 * folder. The fixture generates the folder, registers the tools, starts the application and waits
 * for the device to connect. One test runs every scan in a table and looks at the sheet it ends
 * in. The other walks one quick-scan summary through four tools, each step starting from the sizes
 * the step before left behind. A tool's work and the summary's refresh both run later than the
 * click, so figures are read only after a wait and a drain of the main queue.
 */
#include "Kestrine/managers/QNQuickScanTableViewItem.h"
#include "Kestrine/managers/QNRemoveApp.h"
#include "Kestrine/managers/QNLargeFilesCellView.h"
#include "Kestrine/managers/QNRemoveLargeFiles.h"
#include "Kestrine/managers/QNRemovePhotos.h"
#include "Kestrine/managers/QNRemoveQuickScan.h"
#include "Kestrine/scan/QNDeviceFileRecord.h"
#include "Kestrine/scan/QNRemoveJunk.h"
#include "Kestrine/scan/QNScanResource.h"
#include "Kestrine/shell/AppDelegateToolbar.h"
#include "Kestrine/shell/QNCommonUtilities.h"
#include "frameworks/QNBackupCleaner/QNBackupCleanerFramework.h"
#include "frameworks/QNPelmara/QNDeviceFolder.h"
#include "frameworks/QNPelmara/QNSimulatedDevice.h"
#include "platform/core/Dispatch.h"
#include "tests/managers_tools/ManagersTestSupport.h"
#include "tests/support/LaunchedApp.h"
#include "tests/support/QtGTestPrinters.h"
#include "tools/QNDemoDevice.h"
#include "tools/QNDemoPhotoLibrary.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using S = QNRemoveQuickScan;

// The application on the demo device with every real tool registered, as
// main() registers them, and the real backup cleaner.
class ToolsOnDemoDevice : public ::testing::Test {
protected:
    // A failed assertion here skips the test body, but TearDown still runs, so TearDown has to
    // cope with members that were not set yet.
    void SetUp() override {
        QString error;
        folder_ = dir_.filePath("device");
        ASSERT_TRUE(QNDemoDevice::generate(folder_, {}, &error)) << error.toStdString();
        // Copied before the registrations below change the shared factories, so that TearDown can
        // put the earlier set back and later tests in the process do not open the real tools.
        saved_ = QNFeatureSheetFactories::shared();
        QNScanResource::registerWithLauncher();
        QNRemoveJunk::registerWithLauncher();
        QNRemovePhotos::registerWithLauncher();
        QNRemoveLargeFiles::registerWithLauncher();
        QNRemoveApp::registerWithLauncher();
        QNRemoveQuickScan::registerWithLauncher();
        // Made once per process; installed again for each test.
        QNBackupCleaner::setDefaultBackupCleaner(QNBackupCleanerFramework::installDefaultBackupCleaner());
        // Leftovers of an earlier test or run would otherwise be lying in the scratch folder when
        // this one starts.
        QDir(QNCommonUtilities::photosScratchFolder()).removeRecursively();
        device_ = std::make_shared<QNSimulatedDevice>(folder_);
        launched_ = std::make_unique<LaunchedApp>(device_);
        app_ = launched_->app.get();
        // The connection is made after launch, on a later pass. The tests click scan buttons at
        // once, so they may not start before it is there.
        ASSERT_TRUE(waitUntil([&] { return app_->deviceDidConnected(); }, 10000));
    }
    void TearDown() override {
        // The order matters: the application goes first, then background work still running is
        // waited for, then the blocks it posted to the main queue run. Only after that is the
        // device let go, so no late block finds it gone.
        launched_.reset();
        platform::dispatch::waitForGlobalQueue();
        platform::dispatch::drainMainQueue();
        device_.reset();
        QNFeatureSheetFactories::shared() = saved_;
        QNBackupCleaner::setDefaultBackupCleaner(nullptr);
    }

    // The summary the launcher opens once the quick scan that `start` begins ends.
    std::shared_ptr<S> summaryAfter(const std::function<void()>& start) {
        // After an earlier scan the toolbar still holds that scan's summary, so a non-null pointer
        // alone would not prove that the new one has arrived. Keeping a shared pointer to the old
        // sheet also keeps its address in use, so the new sheet cannot compare equal to it.
        const auto before = app_->toolbarHalf().removeQuickScan;
        start();
        std::shared_ptr<S> summary;
        waitUntil(
            [&] {
                const auto now = app_->toolbarHalf().removeQuickScan;
                if (now == before)
                    return false;
                // The cast gives null for a sheet of another type, and the wait then goes on.
                // Being held is not enough either: the sheet must be attached to the window before
                // a test clicks in it.
                summary = std::dynamic_pointer_cast<S>(now);
                return summary && launched_->window->hasSheet(summary.get());
            },
            60000);
        return summary;
    }
    QString afc(const QString& devicePath) const { return QNDeviceFolder(folder_).afcRoot() + devicePath; }
    bool hasApp(const QString& bundleIdentifier) const { return device_->appList().contains(bundleIdentifier); }

    // The Clean button of a row: the tool it opens is a sheet on the summary.
    static void clean(S& s, qint64 row) {
        // The assertions in this helper return from the helper alone, so callers check for
        // themselves that a tool has opened.
        auto* cell = qobject_cast<QNQuickScanTableViewItem*>(s.scanTableView->viewAtColumn_row(0, row));
        ASSERT_NE(cell, nullptr);
        ASSERT_TRUE(cell->privateDone->isEnabled());
        cell->privateDone->click();
    }
    // After a tool's sheet ended: the summary's refresh runs on a later pass.
    static void settle() { platform::dispatch::drainMainQueue(); }

    // Sizes of the five rows now.
    static QList<quint64> figures(const S& s) {
        // The sizes come in the order of scanTypes(), and callers index them by table row: 0 is
        // junk, 2 photos, 3 large files and 4 apps.
        QList<quint64> sizes;
        for (const QString& type : s.scanTypes())
            sizes.append(s.filesTypeSize(type));
        return sizes;
    }
    // `freed` left row `row` and nothing else moved; both labels follow.
    static void expectFreed(S& s, QList<quint64> before, qint64 row, quint64 freed) {
        // The sizes are unsigned, so subtracting more than the row held would wrap to a huge
        // number instead of failing clearly.
        ASSERT_GE(before[row], freed);
        // Changes the by-value copy into the expected list. With sizes 50, 0, 30, 20, 10, row 2
        // and 12 freed, it becomes 50, 0, 18, 20, 10, and comparing the whole list also proves
        // that the other rows stood still.
        before[row] -= freed;
        EXPECT_EQ(figures(s), before);
        auto* cell = qobject_cast<QNQuickScanTableViewItem*>(s.scanTableView->viewAtColumn_row(0, row));
        ASSERT_NE(cell, nullptr);
        // Only the end of the label is compared, because the row's own title stands in front of
        // the size.
        EXPECT_TRUE(
            cell->privatedataTitle->stringValue().endsWith(":    " + QNCommonUtilities::sizeFormat(before[row])));
        // A row with something left can be cleaned again; one at zero cannot. The apps row stays
        // enabled after its step, because one app remains.
        EXPECT_EQ(cell->privateDone->isEnabled(), before[row] != 0);
        quint64 remaining = 0;
        for (quint64 size : before)
            remaining += size;
        // The second figure is the total minus all that is left, so it adds up over the steps and
        // is not just `freed`. With a total of 110, freeing 12 gives 98 and 12; freeing 20 more
        // gives 78 and 32.
        expectSummaryLabels(s, remaining, s.totalFilesSize() - remaining);
    }

    // Removes the generated device folder when the fixture is destroyed, which is after TearDown
    // has released the device that reads it.
    QTemporaryDir dir_;
    QString folder_;
    QNFeatureSheetFactories saved_;
    std::shared_ptr<QNSimulatedDevice> device_;
    std::unique_ptr<LaunchedApp> launched_;
    // Borrowed from launched_, and not valid once that is reset.
    AppDelegate* app_ = nullptr;
};

// Every scan the home view starts ends in the real window of its tool, as
// the tools register themselves with the launcher, holding the scan's list.
TEST_F(ToolsOnDemoDevice, EachScanEndsInItsRegisteredTool) {
    using Held = std::shared_ptr<QNFeatureSheet> AppDelegateToolbar::*;
    using Check = std::function<void(QNFeatureSheet*, const QNScanResult&)>;
    // Pointers to members let one loop drive five different buttons and the toolbar fields their
    // tools end up in. The check then compares the sheet's content with the result of the scan
    // that opened it.
    const struct {
        const char* what;
        QPointer<platform::Button> AppDelegate::*button;
        Held held;
        Check check;
    } cases[] = {
        {"junk", &AppDelegate::btnJunk, &AppDelegateToolbar::mRemoveJunk,
         [](QNFeatureSheet* sheet, const QNScanResult& r) {
             auto* junk = dynamic_cast<QNRemoveJunk*>(sheet);
             ASSERT_NE(junk, nullptr);
             ASSERT_TRUE(r.junkFiles);
             // Dereferenced so that the lists themselves are compared, not the pointers that hold
             // them. The assertion above must come first, since a scan may leave a list unset.
             EXPECT_EQ(junk->junks(), *r.junkFiles);
         }},
        {"photos", &AppDelegate::btnPhotos, &AppDelegateToolbar::mRemovePhotos,
         [](QNFeatureSheet* sheet, const QNScanResult& r) {
             auto* photos = dynamic_cast<QNRemovePhotos*>(sheet);
             ASSERT_NE(photos, nullptr);
             ASSERT_TRUE(r.photos);
             EXPECT_EQ(photos->remainPhotos(), *r.photos);
         }},
        {"large files", &AppDelegate::btnLarge, &AppDelegateToolbar::mRemoveLargeFiles,
         [](QNFeatureSheet* sheet, const QNScanResult& r) {
             auto* large = dynamic_cast<QNRemoveLargeFiles*>(sheet);
             ASSERT_NE(large, nullptr);
             ASSERT_TRUE(r.largeFiles);
             EXPECT_EQ(large->remainLargeFilesList(), *r.largeFiles);
         }},
        {"apps", &AppDelegate::btnApps, &AppDelegateToolbar::mRemoveAppDlg,
         [](QNFeatureSheet* sheet, const QNScanResult& r) {
             auto* apps = dynamic_cast<QNRemoveApp*>(sheet);
             ASSERT_NE(apps, nullptr);
             ASSERT_TRUE(r.apps);
             // Sets make the order of the apps irrelevant, but they also hide duplicates: a, a, b
             // and a, b give the same set. The size comparison at the end catches that.
             QSet<QString> shown, found;
             for (const auto& e : apps->appList())
                 shown.insert(e.value("CFBundleIdentifier").toString());
             for (const auto& e : *r.apps)
                 found.insert(e.value("CFBundleIdentifier").toString());
             EXPECT_EQ(shown, found);
             EXPECT_EQ(apps->appList().size(), r.apps->size());
         }},
        {"quick scan", &AppDelegate::btnQuickScan, &AppDelegateToolbar::removeQuickScan,
         [](QNFeatureSheet* sheet, const QNScanResult& r) {
             auto* summary = dynamic_cast<S*>(sheet);
             ASSERT_NE(summary, nullptr);
             // A quick scan has to deliver all four lists; the comparisons below dereference each
             // of them.
             ASSERT_TRUE(r.junkFiles && r.photos && r.largeFiles && r.apps);
             EXPECT_EQ(*summary->dicResource().junkFiles, *r.junkFiles);
             EXPECT_EQ(*summary->dicResource().photos, *r.photos);
             EXPECT_EQ(*summary->dicResource().largeFiles, *r.largeFiles);
             EXPECT_EQ(summary->dicResource().apps->size(), r.apps->size());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AppDelegateToolbar& toolbar = app_->toolbarHalf();
        // Null or the sheet of an earlier scan. The wait below needs a different one, so a stale
        // sheet cannot pass for the result.
        const auto before = toolbar.*c.held;
        QTest::mouseClick((app_->*c.button).data(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil(
            [&] {
                const auto now = toolbar.*c.held;
                // The window is asked about the sheet's window controller, which must exist before
                // it can be looked up.
                return now && now != before && now->sheetWindowController() &&
                       launched_->window->hasSheet(now->sheetWindowController());
            },
            60000));
        const auto sheet = toolbar.*c.held;
        // The toolbar still holds the scan after its own sheet has closed, which is why its result
        // can be read here and compared with the tool's list.
        auto scan = std::dynamic_pointer_cast<QNScanResource>(toolbar.mScanResource);
        ASSERT_TRUE(scan);
        EXPECT_FALSE(launched_->window->hasSheet(scan.get()));
        c.check(sheet.get(), scan->scanResultValue());
        // Leaves the tool the way its Back button would, so the next case starts with this sheet
        // off the window.
        sheet->endAsBack();
        EXPECT_FALSE(launched_->window->hasSheet(sheet->sheetWindowController()));
    }
}

// From the home view: a quick scan, then each category freed from the summary
// with the real junk cleaner, photo manager, large-file manager and app
// remover. What the summary counts as freed is what left the device, and a
// second quick scan finds what it counts as left.
TEST_F(ToolsOnDemoDevice, EachToolFreesItsCategoryAndTheSummaryFollowsTheDevice) {
    auto s = summaryAfter([&] { QTest::mouseClick(app_->btnQuickScan.data(), Qt::LeftButton); });
    ASSERT_TRUE(s);
    const QNScanResult found = s->dicResource();
    // A copy of the opening result. The large-file and app steps walk its lists after their tool
    // has run, to look for the items that should be gone.
    ASSERT_TRUE(found.junkFiles && found.photos && found.largeFiles && found.apps)
        << found.allKeys().join(",").toStdString();
    const QList<quint64> opening = figures(*s);
    // Rows 0, 2, 3 and 4 need something to free, or their steps would prove nothing. Row 1 is
    // empty on the demo device and has no step of its own.
    for (qint64 row : {0, 2, 3, 4})
        EXPECT_GT(opening[row], 0u) << row;
    EXPECT_EQ(opening[1], 0u);
    expectSummaryLabels(*s, s->totalFilesSize(), 0);

    // Junk: every entry of the five categories is removed.
    {
        const auto before = figures(*s);
        // The cleaner prunes the shared entry lists: keep what it was given.
        QList<QPair<QString, std::shared_ptr<QNJunkEntry>>> entries;
        for (const auto& category : *found.junkFiles) {
            // Diagnostics entries have paths relative to the crash-report root, all others to the
            // media root. With the wrong root the file would seem to be gone before anything was
            // deleted.
            const QString root = category->jtk == QNJunkKeys::kDiagnostics ? QNDeviceFolder(folder_).crashRoot()
                                                                           : QNDeviceFolder(folder_).afcRoot();
            for (const auto& entry : *category->jlk)
                entries.append({root + entry->srcPath, entry});
        }
        clean(*s, 0);
        auto junk = s->removeJunk();
        ASSERT_TRUE(junk);
        ASSERT_TRUE(s->hasSheet(junk.get()));
        // Removal runs in the background. Back is clicked only once the tool reports that it is
        // idle, so the summary is refreshed from a finished removal.
        junk->btnRemove->click();
        ASSERT_TRUE(waitUntil([&] { return !junk->isExportingOrDeleting(); }));
        junk->btnBack->click();
        EXPECT_FALSE(s->hasSheet(junk.get()));
        // Without this the refresh would still be queued and the summary would show the old sizes.
        settle();
        quint64 freed = 0;
        for (const auto& [local, entry] : entries) {
            EXPECT_FALSE(QFileInfo::exists(local)) << entry->srcPath.toStdString();
            // Only files that are really gone count, so one left behind makes the sum fall short
            // of the row's opening size below.
            if (!QFileInfo::exists(local))
                freed += quint64(entry->st_size);
        }
        EXPECT_EQ(freed, before[0]);
        expectFreed(*s, before, 0, freed);
    }

    // Photos: two whole date groups are deleted; the summary keeps only the
    // groups that still hold photos.
    {
        const auto before = figures(*s);
        const QStringList titles = {"2026-05-04", "2026-12-01"};
        QList<QNPhotoItemPtr> chosen;
        for (const auto& group : *s->dicResource().photos) {
            if (!titles.contains(group->title()))
                continue;
            // The ticks are set on the summary's own groups before the tool opens. Nothing is
            // ticked in the tool itself: its delete button acts on what it was handed.
            group->setAllItemsChecked(true);
            // Keeps the items alive, so their paths and sizes can still be read after the summary
            // has dropped their groups.
            for (const auto& item : group->mDataSource())
                chosen.append(item.as<QNPhotoItem>());
        }
        // The two dates hold four photos together; if the demo library changes, the test stops
        // here and not at a puzzling size later.
        ASSERT_EQ(chosen.size(), 4);
        const qsizetype groupsBefore = s->dicResource().photos->size();
        clean(*s, 2);
        auto photos = s->removePhotos();
        ASSERT_TRUE(photos);
        ASSERT_TRUE(s->hasSheet(photos.get()));
        photos->btnDelete->click();
        ASSERT_TRUE(waitUntil([&] { return !photos->isExportingOrDeleting(); }));
        photos->btnBack->click();
        EXPECT_FALSE(s->hasSheet(photos.get()));
        settle();
        quint64 freed = 0;
        for (const auto& item : chosen) {
            EXPECT_FALSE(QFileInfo::exists(afc(item->deviceFilePath()))) << item->deviceFilePath().toStdString();
            freed += quint64(item->numOriginalFileSize());
        }
        expectFreed(*s, before, 2, freed);
        // Deleting photos must leave the library's records in agreement with its files. The
        // large-file step repeats this check, because it deletes library videos too.
        const auto report = QNDemoPhotoLibrary::checkConsistency(QNDeviceFolder(folder_).afcRoot(),
                                                                 {QNDemoPhotoLibrary::Case::kOriginalGone});
        EXPECT_TRUE(report.isConsistent()) << report.describe().toStdString();
        // Both chosen groups were emptied completely, so exactly two disappear and every other
        // group keeps its photos.
        EXPECT_EQ(s->dicResource().photos->size(), groupsBefore - 2);
        for (const auto& group : *s->dicResource().photos) {
            EXPECT_FALSE(titles.contains(group->title())) << group->title().toStdString();
            EXPECT_GT(group->count(), 0u);
        }
    }

    // Large files: every library video and every file is deleted.
    {
        const auto before = figures(*s);
        clean(*s, 3);
        auto large = s->removeLargeFiles();
        ASSERT_TRUE(large);
        ASSERT_TRUE(s->hasSheet(large.get()));
        // Ticks the whole list, so this step should bring the row down to zero.
        large->mLargeFilesTitleView->btnSelectAll->click();
        large->btnDelete->click();
        ASSERT_TRUE(waitUntil([&] { return !large->isExportingOrDeleting(); }));
        large->btnBack->click();
        EXPECT_FALSE(s->hasSheet(large.get()));
        settle();
        quint64 freed = 0;
        for (const auto& item : *found.largeFiles) {
            // The list mixes videos of the photo library with plain file records, which give their
            // path and size through different methods. An item of neither kind would add nothing,
            // and the sum below would then miss the row's size.
            if (const auto* video = std::get_if<std::shared_ptr<QNPhotoItem>>(&item)) {
                const QString path = (*video)->deviceFilePath();
                EXPECT_FALSE(QFileInfo::exists(afc(path))) << path.toStdString();
                // The item in the opening list is the one the tool worked on, so the deletion
                // shows on it as well.
                EXPECT_TRUE((*video)->isDeleted());
                freed += quint64((*video)->numOriginalFileSize());
            } else if (const auto* record = std::get_if<std::shared_ptr<QNDeviceFileRecord>>(&item)) {
                const QString path = (*record)->stSrcFilePath();
                EXPECT_FALSE(QFileInfo::exists(afc(path))) << path.toStdString();
                freed += quint64((*record)->fileSize());
            }
        }
        EXPECT_EQ(freed, before[3]);
        expectFreed(*s, before, 3, freed);
        const auto report = QNDemoPhotoLibrary::checkConsistency(QNDeviceFolder(folder_).afcRoot(),
                                                                 {QNDemoPhotoLibrary::Case::kOriginalGone});
        EXPECT_TRUE(report.isConsistent()) << report.describe().toStdString();
    }

    // Apps: all are checked; the one that refuses stays on the device and in the row.
    {
        const auto before = figures(*s);
        // The demo device refuses to uninstall this app, which makes the step a partly failed
        // removal.
        const QString refuses = QStringLiteral("com.example.carrierhub");
        clean(*s, 4);
        auto apps = s->removeAppDlg();
        ASSERT_TRUE(apps);
        ASSERT_TRUE(s->hasSheet(apps.get()));
        apps->checkBoxAll->click();
        apps->btnRemove->click();
        ASSERT_TRUE(waitUntil([&] { return !apps->isRunningRemove(); }));
        apps->btnBack->click();
        EXPECT_FALSE(s->hasSheet(apps.get()));
        settle();
        quint64 freed = 0, kept = 0;
        for (const auto& entry : *found.apps) {
            const QString id = entry.value("CFBundleIdentifier").toString();
            // Every app must be gone except the refusing one. Sizes are then split by what the
            // device still lists: with apps of 30 and 20 and a refusing one of 5, freed is 50,
            // kept is 5, and the row falls from 55 to 5.
            EXPECT_EQ(hasApp(id), id == refuses) << id.toStdString();
            (hasApp(id) ? kept : freed) += QNRemoveApp::diskUsageOf(entry);
        }
        ASSERT_TRUE(hasApp(refuses));
        expectFreed(*s, before, 4, freed);
        // Makes the next comparison mean something: with nothing kept, a row wrongly set to zero
        // would pass it.
        EXPECT_GT(kept, 0u);
        EXPECT_EQ(s->filesTypeSize(S::kApps), kept);
    }
    EXPECT_TRUE(launched_->window->hasSheet(s.get()));

    // Scan again: the new summary finds on the device what this one showed as left.
    const QList<quint64> left = figures(*s);
    // The sheet held at this moment is `s`, so the helper waits for a different summary. `s` stays
    // alive through the local pointer and can still be read after its sheet has closed.
    auto again = summaryAfter([&] { s->btnScan->click(); });
    ASSERT_TRUE(again);
    EXPECT_FALSE(launched_->window->hasSheet(s.get()));
    EXPECT_EQ(figures(*again), left);
    // What was left in the old summary is the whole of the new one, since the new scan has freed
    // nothing yet.
    EXPECT_EQ(again->totalFilesSize(), s->currentTotalFileSize());
}

}  // namespace
