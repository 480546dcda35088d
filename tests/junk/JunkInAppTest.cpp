/*
 * Drives the junk feature through the launched application, from the home view's junk button to
 * the files left on a device. The tests prepare a device folder, put the real scan and cleaner
 * sheets into the launcher's factories, click through the windows and then check both the labels
 * and the files on disk. Scans, exports and removals finish asynchronously, so the tests poll with
 * waitUntil, and they let the global queue finish before draining the main queue. The factories
 * are shared by the whole process and are put back once the application is gone.
 */
#include "Kestrine/scan/QNRemoveJunk.h"
#include "Kestrine/scan/QNRemoveJunkDetail.h"
#include "Kestrine/scan/QNScanResource.h"
#include "Kestrine/shell/AppDelegateToolbar.h"
#include "Kestrine/shell/QNCommonUtilities.h"
#include "frameworks/QNPelmara/QNSimulatedDevice.h"
#include "platform/core/Dispatch.h"
#include "platform/core/UserDefaults.h"
#include "tests/junk/JunkTestSupport.h"
#include "tests/support/LaunchedApp.h"
#include "tests/support/TempSimulatedDevice.h"
#include "tests/support/UsbDeviceLink.h"
#include "tools/QNDemoDevice.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The launcher's real scan sheet and junk cleaner, for the life of the object.
struct RealJunkSheets {
    RealJunkSheets() {
        // Starts from an empty scratch folder, so files left by an earlier run cannot play a part.
        QDir(QNCommonUtilities::photosScratchFolder()).removeRecursively();
        QNScanResource::registerWithLauncher();
        QNRemoveJunk::registerWithLauncher();
    }
    ~RealJunkSheets() {
        // The order matters: background work may still post blocks to the main queue, so draining
        // that first could leave some behind. The factories are put back only after both.
        platform::dispatch::waitForGlobalQueue();
        platform::dispatch::drainMainQueue();
        QNFeatureSheetFactories::shared() = saved;
    }
    // Initialised before the constructor's body runs, so it holds the factories as they were
    // before the registration.
    QNFeatureSheetFactories saved = QNFeatureSheetFactories::shared();
};

// Clicks the home view's junk button and answers the cleaner its scan opened.
std::shared_ptr<QNRemoveJunk> scanJunk(LaunchedApp& launched) {
    // Answers null when the device does not connect, when no cleaner appears in time or when the
    // sheet is of another class. Callers have to assert the result before using it.
    AppDelegate* app = launched.app.get();
    if (!waitUntil([&] { return app->deviceDidConnected(); }, 10000))
        return nullptr;
    QTest::mouseClick(app->btnJunk.data(), Qt::LeftButton);
    if (!waitUntil([&] { return app->toolbarHalf().mRemoveJunk != nullptr; }))
        return nullptr;
    return std::dynamic_pointer_cast<QNRemoveJunk>(app->toolbarHalf().mRemoveJunk);
}

// Files below `root`, relative to it.
QSet<QString> filesBelow(const QString& root) {
    QSet<QString> all;
    // Only files are listed, so a folder left empty by a removal makes no difference when two sets
    // are compared.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        all.insert(QDir(root).relativeFilePath(it.next()));
    return all;
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString fileName(const QNJunkEntry& entry) {
    // Takes the part after the last slash: "/a/b/cache.tmp" gives "cache.tmp".
    return entry.srcPath.section(QLatin1Char('/'), -1);
}

// Clicks the check box of every row of the detail window whose state differs
// from what `wanted` says for its entry.
void selectRows(QNRemoveJunkDetail& detail, const std::function<bool(const QNJunkEntry&)>& wanted) {
    const auto list = detail.junkList();
    for (qsizetype row = 0; row < list->size(); ++row) {
        auto* box = qobject_cast<platform::CheckBox*>(detail.tableViewItems->viewAtColumn_row(0, row));
        // A failed assertion here leaves only this helper, not the test that called it; the rows
        // after it then keep their state.
        ASSERT_TRUE(box) << row;
        const bool on = box->state() == platform::kCheckStateOn;
        // A click toggles the box, so only rows in the wrong state may be clicked. A row that is
        // on and wanted stays untouched, and one that is on but not wanted is switched off.
        if (on != wanted(*list->at(row)))
            box->click();
    }
}

// Opens the detail window of a category and answers it.
std::shared_ptr<QNRemoveJunkDetail> openDetail(QNRemoveJunk& cleaner, int category) {
    // The click comes first because it is what makes the cleaner open the detail window that is
    // fetched next. Null is passed on for the caller to assert.
    cleaner.category(category).detail->click();
    auto detail = cleaner.removeJunkDetail();
    if (detail)
        detail->window();
    return detail;
}

bool waitIdle(const QNRemoveJunkDetail& w) {
    // False means the window was still busy when the wait ran out.
    return waitUntil([&] { return !w.isExportingOrDeleting(); });
}

}  // namespace

// The application on a simulated device: a junk scan that ends opens the
// cleaner, which removes the checked categories from the device.
TEST(JunkInApp, AJunkScanOpensTheCleanerAndItsRemovalReachesTheDevice) {
    TempSimulatedDevice simulated;
    ASSERT_TRUE(simulated.isValid());
    // These two bytes are all that category 4 is expected to hold, hence the size of 2 checked
    // below.
    simulated.addAfcFile("/iTunes_Control/Sync/Media/c.tmp", "cc");
    QDir(QNCommonUtilities::photosScratchFolder()).removeRecursively();
    // Must be copied before the two registrations below, or the real sheets would stay in place
    // for later tests.
    const QNFeatureSheetFactories saved = QNFeatureSheetFactories::shared();
    QNScanResource::registerWithLauncher();
    QNRemoveJunk::registerWithLauncher();
    auto device = simulated.makeDevice();
    {
        // The inner block ends the application before the factories are put back.
        LaunchedApp launched(device);
        AppDelegate* app = launched.app.get();
        ASSERT_TRUE(waitUntil([&] { return app->deviceDidConnected(); }, 10000));
        QTest::mouseClick(app->btnJunk.data(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return app->toolbarHalf().mRemoveJunk != nullptr; }));
        auto cleaner = std::dynamic_pointer_cast<QNRemoveJunk>(app->toolbarHalf().mRemoveJunk);
        ASSERT_TRUE(cleaner);
        EXPECT_TRUE(launched.window->hasSheet(cleaner.get()));
        // Sizes as the device holds them: two crash reports (100 + 200 B).
        EXPECT_EQ(cleaner->category(0).size->text(), QNCommonUtilities::sizeFormat(300));
        EXPECT_EQ(cleaner->category(4).size->text(), QNCommonUtilities::sizeFormat(2));

        cleaner->btnRemove->click();
        // Being idle is also true before any work has begun, so the full bar is needed as proof
        // that category 0 was processed.
        ASSERT_TRUE(waitUntil([&] { return !cleaner->isExportingOrDeleting() && cleaner->category(0).bar->value() == 100; }));
        ASSERT_TRUE(waitUntil([&] { return !cleaner->isExportingOrDeleting(); }));
        EXPECT_FALSE(QFileInfo::exists(simulated.folder().crashRoot() + "/JetsamEvent-1.ips"));
        EXPECT_FALSE(QFileInfo::exists(simulated.afcFile("/iTunes_Control/Sync/Media/c.tmp")));
        EXPECT_EQ(cleaner->category(4).size->text(), QNCommonUtilities::sizeFormat(0));
        // A photo is not junk and has to survive the removal.
        EXPECT_TRUE(QFileInfo::exists(simulated.afcFile("/DCIM/100APPLE/IMG_0001.JPG")));

        cleaner->btnBack->click();
        EXPECT_FALSE(launched.window->hasSheet(cleaner.get()));
        platform::dispatch::waitForGlobalQueue();
        platform::dispatch::drainMainQueue();
    }
    // Drained a second time because closing the application may itself have queued work.
    platform::dispatch::waitForGlobalQueue();
    platform::dispatch::drainMainQueue();
    QNFeatureSheetFactories::shared() = saved;
}

// The same over USB: the backend talks to the device emulator serving the folder.
TEST(JunkInApp, OverUsbAJunkScanAndItsRemovalReachTheDevice) {
    TempSimulatedDevice simulated;
    ASSERT_TRUE(simulated.isValid());
    simulated.addAfcFile("/iTunes_Control/Sync/Media/c.tmp", "cc");
    // Declared before the link and the application, so it is destroyed after both and the
    // factories outlive their use.
    RealJunkSheets sheets;
    // The link serves the same folder that `simulated` owns, so the effect of a removal over USB
    // can be checked directly on disk.
    UsbDeviceLink link(simulated.root());
    ASSERT_TRUE(link.isValid());
    {
        LaunchedApp launched(link.device());
        auto cleaner = scanJunk(launched);
        ASSERT_TRUE(cleaner);
        EXPECT_EQ(cleaner->category(0).size->text(), QNCommonUtilities::sizeFormat(300));
        EXPECT_EQ(cleaner->category(4).size->text(), QNCommonUtilities::sizeFormat(2));
        cleaner->btnRemove->click();
        ASSERT_TRUE(waitUntil([&] { return !cleaner->isExportingOrDeleting() && cleaner->category(0).bar->value() == 100; }));
        ASSERT_TRUE(waitUntil([&] { return !cleaner->isExportingOrDeleting(); }));
        EXPECT_FALSE(QFileInfo::exists(simulated.folder().crashRoot() + "/JetsamEvent-1.ips"));
        EXPECT_FALSE(QFileInfo::exists(simulated.afcFile("/iTunes_Control/Sync/Media/c.tmp")));
        EXPECT_TRUE(QFileInfo::exists(simulated.afcFile("/DCIM/100APPLE/IMG_0001.JPG")));
        cleaner->btnBack->click();
        // Done while the application and the link still exist, since pending blocks may use them.
        platform::dispatch::waitForGlobalQueue();
        platform::dispatch::drainMainQueue();
    }
}

// A junk scan of a device without any junk still opens the cleaner: five
// empty categories, all "0B", nothing to remove.
TEST(JunkInApp, AJunkScanThatFindsNoJunkOpensTheCleanerWithFiveEmptyCategories) {
    TempSimulatedDevice::Fixture bare;
    // Leaves the fixture's content out, so the scan has no junk to find.
    bare.content = false;
    TempSimulatedDevice simulated(bare);
    ASSERT_TRUE(simulated.isValid());
    RealJunkSheets sheets;
    {
        LaunchedApp launched(simulated.makeDevice());
        auto cleaner = scanJunk(launched);
        ASSERT_TRUE(cleaner);
        EXPECT_TRUE(launched.window->hasSheet(cleaner.get()));
        ASSERT_TRUE(launched.app->toolbarHalf().mScanResource);
        // The scan's own sheet has to be gone by the time the cleaner is up.
        EXPECT_FALSE(launched.window->hasSheet(launched.app->toolbarHalf().mScanResource->sheetWindowController()));
        const QNJunkCategoryList junks = cleaner->junks();
        // Stops the test on any other count, because the loop indexes the list from 0 to 4.
        ASSERT_EQ(junks.size(), 5);
        // The order is part of the contract: the index here is the category number used
        // throughout, such as 0 for diagnostics and 2 for user storage.
        const QStringList keys = {QNJunkKeys::kDiagnostics, QNJunkKeys::kDownloads, QNJunkKeys::kUserStorage,
                                  QNJunkKeys::kPhotoCaches, QNJunkKeys::kSyncFailed};
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(junks[i]->jtk, keys[i]);
            // The list object itself is present even for a category without entries, so it can be
            // used without a null check.
            EXPECT_TRUE(junks[i]->jlk->isEmpty());
            EXPECT_EQ(cleaner->category(i).size->text(), QStringLiteral("0B"));
            EXPECT_FALSE(cleaner->category(i).detail->isEnabled());
        }
        EXPECT_FALSE(cleaner->btnRemove->isEnabled());
        cleaner->btnBack->click();
        EXPECT_FALSE(launched.window->hasSheet(cleaner.get()));
    }
}

// The whole path on the generated demo device: scan, the cleaner, a
// category's detail window exporting some files and removing others, the
// diagnostic reports likewise through the crash-report calls, and Remove of a
// whole category in the cleaner. Exactly the removed files leave the device.
TEST(JunkInApp, OnTheDemoDeviceExportsAndRemovalsReachTheDeviceAndSpareTheRest) {
    QTemporaryDir dir;
    QString error;
    const QString folder = dir.filePath("device");
    ASSERT_TRUE(QNDemoDevice::generate(folder, {}, &error)) << error.toStdString();
    const QString afc = QNDeviceFolder(folder).afcRoot();
    const QString crash = QNDeviceFolder(folder).crashRoot();
    // The two sets start as everything on the device and lose a path for each file the test
    // removes. Comparing them with the disk at the end catches both a file that should have gone
    // and one that should have stayed.
    QSet<QString> afcLeft = filesBelow(afc);
    QSet<QString> crashLeft = filesBelow(crash);
    ASSERT_FALSE(afcLeft.isEmpty());

    // With no remembered root, the export folder comes from the scripted panel.
    platform::UserDefaults::standard().removeValue(QNRemoveJunkDetail::kExportRootKey);
    ScriptedOpenPanel panel;
    panel.answer = dir.filePath("exports");
    RealJunkSheets sheets;
    QNSimulatedDevice::Options fast;
    // Shortens the simulated device's polling so that the waits below end sooner.
    fast.pollInterval = std::chrono::milliseconds(20);
    {
        LaunchedApp launched(std::make_shared<QNSimulatedDevice>(folder, fast));
        auto cleaner = scanJunk(launched);
        ASSERT_TRUE(cleaner);

        // User storage: export the two "cache.tmp", remove the others.
        auto storage = openDetail(*cleaner, 2);
        ASSERT_TRUE(storage);
        EXPECT_EQ(storage->filesType(), QNJunkKeys::kUserStorage);
        // Kept in list order, because that order decides which of the two files gets the plain
        // name and which gets the number.
        QStringList cacheSources;
        for (const auto& entry : *storage->junkList())
            if (fileName(*entry) == "cache.tmp")
                cacheSources << entry->srcPath;
        ASSERT_EQ(cacheSources.size(), 2);
        ASSERT_EQ(storage->junkList()->size(), 4);
        // Leaves exactly the two "cache.tmp" rows ticked, whatever was ticked when the window
        // opened.
        selectRows(*storage, [](const QNJunkEntry& e) { return fileName(e) == "cache.tmp"; });
        storage->btnExport->click();
        ASSERT_TRUE(waitIdle(*storage));
        const QString dated = storage->exportFolder().exportDir();
        EXPECT_EQ(QFileInfo(dated).absolutePath(), QDir(panel.answer).absolutePath());
        EXPECT_EQ(filesBelow(dated), (QSet<QString>{"cache.tmp", "cache (2).tmp"}));
        // In list order, each with its own file's bytes.
        EXPECT_EQ(readFile(dated + "/cache.tmp"), readFile(afc + cacheSources[0]));
        EXPECT_EQ(readFile(dated + "/cache (2).tmp"), readFile(afc + cacheSources[1]));
        // Proves that the two sources differ; with equal bytes the checks above could not tell a
        // mix-up.
        EXPECT_NE(readFile(dated + "/cache.tmp"), readFile(dated + "/cache (2).tmp"));
        EXPECT_EQ(storage->prgLabel->text(), "Succeeded: 2; Count: 2");

        // Turns the selection round: the two exported rows are switched off and the other two of
        // the four switched on.
        selectRows(*storage, [](const QNJunkEntry& e) { return fileName(e) != "cache.tmp"; });
        storage->btnRemove->click();
        ASSERT_TRUE(waitIdle(*storage));
        EXPECT_TRUE(storage->isRemovedSuccessfully());
        for (const char* gone : {"general_storage/cache-0001.tmp", "general_storage/cache-0002.tmp"}) {
            EXPECT_FALSE(QFileInfo::exists(afc + "/" + gone)) << gone;
            // The names have no leading slash, as in the set, which holds paths relative to the
            // root.
            afcLeft.remove(gone);
        }
        ASSERT_EQ(storage->junkList()->size(), 2);
        // Adds up the sizes of the two entries that stay. The cleaner's label must show this sum
        // once the detail window is closed.
        qint64 storageLeft = 0;
        for (const auto& entry : *storage->junkList()) {
            EXPECT_EQ(fileName(*entry), "cache.tmp");
            storageLeft += entry->st_size;
        }
        storage->btnBack->click();
        EXPECT_FALSE(storage->isSheet());
        EXPECT_EQ(cleaner->category(2).size->text(), QNCommonUtilities::sizeFormat(quint64(storageLeft)));

        // Diagnostic reports: export the two of the same name, remove another.
        auto reports = openDetail(*cleaner, 0);
        ASSERT_TRUE(reports);
        const QString sameName = "JetsamEvent-2026-11-30-221503.ips";
        const QString weather = "Skyline Weather-2026-08-02-070000.ips";
        selectRows(*reports, [&](const QNJunkEntry& e) { return fileName(e) == sameName; });
        reports->btnExport->click();
        ASSERT_TRUE(waitIdle(*reports));
        const QString reportsDated = reports->exportFolder().exportDir();
        EXPECT_TRUE(QFileInfo::exists(reportsDated + "/" + sameName));
        // The name has a single dot, so the number goes right before ".ips".
        EXPECT_TRUE(QFileInfo::exists(reportsDated + "/JetsamEvent-2026-11-30-221503 (2).ips"));
        EXPECT_EQ(reports->prgLabel->text(), "Succeeded: 2; Count: 2");

        // Also clears the two rows ticked for the export, so the weather report is the only one
        // removed.
        selectRows(*reports, [&](const QNJunkEntry& e) { return fileName(e) == weather; });
        reports->btnRemove->click();
        ASSERT_TRUE(waitIdle(*reports));
        EXPECT_FALSE(QFileInfo::exists(crash + "/Retired/" + weather));
        crashLeft.remove("Retired/" + weather);
        reports->btnBack->click();

        // Remove in the cleaner, with only the downloads checked.
        for (int i = 0; i < QNRemoveJunk::kCategoryCount; ++i) {
            const bool on = cleaner->category(i).box->state() == platform::kCheckStateOn;
            // Leaves downloads as the only ticked category; the final comparison would show if
            // another one were cleaned too.
            if (on != (i == 1))
                cleaner->category(i).box->click();
        }
        // A copy of the list, not a reference: the removal empties the cleaner's own list, and the
        // paths are still needed afterwards.
        const auto downloads = *cleaner->junks().at(1)->jlk;
        ASSERT_FALSE(downloads.isEmpty());
        ASSERT_TRUE(cleaner->btnRemove->isEnabled());
        cleaner->btnRemove->click();
        ASSERT_TRUE(waitUntil([&] { return !cleaner->isExportingOrDeleting() && cleaner->category(1).bar->value() == 100; }));
        for (const auto& entry : downloads) {
            EXPECT_FALSE(QFileInfo::exists(afc + entry->srcPath)) << entry->srcPath.toStdString();
            // Drops the leading slash to match the relative paths in the set: "/a/b" becomes
            // "a/b".
            afcLeft.remove(entry->srcPath.mid(1));
        }
        EXPECT_TRUE(cleaner->junks().at(1)->jlk->isEmpty());
        EXPECT_EQ(cleaner->category(1).size->text(), QStringLiteral("0B"));

        // Everything else is still on the device.
        EXPECT_EQ(filesBelow(afc), afcLeft);
        EXPECT_EQ(filesBelow(crash), crashLeft);
        cleaner->btnBack->click();
        platform::dispatch::waitForGlobalQueue();
        platform::dispatch::drainMainQueue();
    }
    // The stored root lies in this test's temporary directory, which is about to be deleted, so
    // later tests must not find it.
    platform::UserDefaults::standard().removeValue(QNRemoveJunkDetail::kExportRootKey);
}
