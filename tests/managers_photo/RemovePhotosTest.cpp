/*
 * Runs the photo removal sheet through delete and export runs on a fake device and checks the
 * groups, labels, buttons and device calls afterwards. Each test sets up the fakes first, then the
 * photo groups and device files, then a Window, which counts the runs that have ended. An export
 * also needs a folder panel double in place beforehand, because the chosen folder comes from it.
 * Tests that expect something not to happen let the global queue finish and then drain the main
 * queue before they look, so that late work would show.
 */
#include "Kestrine/interfaces/QNPelmaraNotifications.h"
#include "Kestrine/managers/QNPhotoItemCells.h"
#include "Kestrine/managers/QNRemovePhotos.h"
#include "Kestrine/scan/QNExportFolder.h"
#include "Kestrine/shell/QNCommonUtilities.h"
#include "platform/core/Dispatch.h"
#include "platform/core/UserDefaults.h"
#include "platform/widgets/Button.h"
#include "platform/widgets/CheckBox.h"
#include "platform/widgets/Label.h"
#include "platform/widgets/SheetCodes.h"
#include "platform/widgets/Window.h"
#include "tests/managers_photo/PhotoTestSupport.h"
#include "tests/scan/ScanTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "tests/support/QtGTestPrinters.h"

#include <gtest/gtest.h>

namespace {

// Holds a sheet and counts its ended runs. The callback keeps a pointer to this object, so a
// Window must stay where it was built and outlive the runs it starts.
struct Window {
    explicit Window(const QNItemContainerList& groups) : sheet(std::make_shared<QNRemovePhotos>(groups)) {
        sheet->window();
        sheet->onRunEnded = [this] { ++ended; };
    }
    // The count runs from construction, so n is a total and not a number of further runs. A
    // surplus run also passes here; a test that cares compares `ended` itself.
    bool waitForRuns(int n) { return waitUntil([&] { return ended >= n; }); }
    std::shared_ptr<QNRemovePhotos> sheet;
    int ended = 0;
};

// Numbers start at 1 and are padded to four digits: 3 and "100APPLE" give
// /DCIM/100APPLE/IMG_0001.JPG to IMG_0003.JPG.
QStringList devicePaths(int n, const QString& folder) {
    QStringList list;
    for (int i = 1; i <= n; ++i) {
        list.append(QStringLiteral("/DCIM/%1/IMG_%2.JPG").arg(folder).arg(i, 4, 10, QLatin1Char('0')));
    }
    return list;
}

// A second click while a run is under way starts nothing, and selection
// changes after the click do not reach the run's list.
TEST(RemovePhotos, ADoubleClickGivesOneRun) {
    FakeFrameworks fw;
    auto g1 = photoGroup("2024-01-01", devicePaths(3, "100APPLE"), true);
    auto g2 = photoGroup("2024-01-02", devicePaths(2, "101APPLE"), false);
    // The unselected group's files exist on the device too, so a run that wrongly took them in
    // would remove them and raise the count below.
    for (const auto& g : {g1, g2})
        for (const auto& e : g->mDataSource())
            fw.device->setDeviceFile(e.as<QNPhotoItem>()->deviceFilePath(), "x");
    Window w({g1, g2});
    w.sheet->slotDelete();
    g2->setAllItemsChecked(true);  // the user checks more during the run
    w.sheet->slotDelete();
    w.sheet->slotExport();
    ASSERT_TRUE(w.waitForRuns(1));
    // Workers first, then the main queue, since a worker's block may queue another one there. A
    // second run would have shown itself by then.
    platform::dispatch::waitForGlobalQueue();
    platform::dispatch::drainMainQueue();
    EXPECT_EQ(w.sheet->runCount(), 1);
    EXPECT_EQ(w.ended, 1);
    // A removal may go through either call, so the two are added. Three is the first group alone;
    // with the photos checked later it would be five.
    EXPECT_EQ(fw.device->callCount("launchAfcRemoveFilePath") + fw.device->callCount("removeFilePath"), 3);
    EXPECT_EQ(w.sheet->deletePhotos().size(), 3);
    // The emptied group is gone; the other stays with its items.
    ASSERT_EQ(w.sheet->remainPhotos().size(), 1);
    EXPECT_EQ(w.sheet->remainPhotos().first(), g2);
    EXPECT_EQ(g2->count(), 2u);
    EXPECT_FALSE(w.sheet->isExportingOrDeleting());
}

// The second photo fails because the fake device has no file for it. It keeps its place and its
// check mark, while the two removed ones leave the group.
TEST(RemovePhotos, FailedRemovalsStayInTheirGroups) {
    FakeFrameworks fw;
    auto g = photoGroup("2024-01-01", devicePaths(3, "100APPLE"), true);
    fw.device->setDeviceFile("/DCIM/100APPLE/IMG_0001.JPG", "x");
    fw.device->setDeviceFile("/DCIM/100APPLE/IMG_0003.JPG", "x");  // IMG_0002 is not there
    Window w({g});
    w.sheet->slotDelete();
    ASSERT_TRUE(w.waitForRuns(1));
    ASSERT_EQ(g->count(), 1u);
    EXPECT_EQ(itemOf(g, 0)->deviceFilePath(), "/DCIM/100APPLE/IMG_0002.JPG");
    EXPECT_TRUE(itemOf(g, 0)->isSelected());
    // One title row and one row of photos.
    EXPECT_EQ(w.sheet->mapper().numberOfRows(), 2u);
}

TEST(RemovePhotos, ExportGoesToANewDatedFolderUnderTheRememberedRoot) {
    FakeFrameworks fw;
    QTemporaryDir root;
    FixedFolderPanel panel(root.path());
    // The same file name in two device folders makes the copies collide in the one export folder.
    auto g = photoGroup("2024-01-01", {"/DCIM/100APPLE/IMG_0001.JPG", "/DCIM/101APPLE/IMG_0001.JPG"}, true);
    fw.device->setDeviceFile("/DCIM/100APPLE/IMG_0001.JPG", "a");
    fw.device->setDeviceFile("/DCIM/101APPLE/IMG_0001.JPG", "b");
    Window w({g});
    EXPECT_TRUE(w.sheet->btnOpen->isHidden());
    w.sheet->slotExport();
    ASSERT_TRUE(w.waitForRuns(1));
    // What is remembered is the folder chosen in the panel, not the dated one made below it.
    EXPECT_EQ(platform::UserDefaults::standard().string("psrf"), root.path());
    const QString folder = w.sheet->photoSavePath();
    EXPECT_TRUE(QRegularExpression("^\\d{8}-\\d{6}$").match(QDir(folder).dirName()).hasMatch()) << folder.toStdString();
    // The pattern's $ also matches before a trailing newline, so the length is checked as well: 8
    // + 1 + 6 = 15.
    EXPECT_EQ(QDir(folder).dirName().size(), 15);
    // The listing is sorted by name and a space sorts before a dot, so the numbered copy comes
    // first.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), (QStringList{"IMG_0001 (2).JPG", "IMG_0001.JPG"}));
    EXPECT_FALSE(w.sheet->btnOpen->isHidden());
    EXPECT_EQ(g->count(), 2u);  // an export removes nothing
}

TEST(RemovePhotos, ACancelledPanelStartsNothing) {
    FakeFrameworks fw;
    FixedFolderPanel panel{QString()};
    auto g = photoGroup("2024-01-01", {"/DCIM/100APPLE/IMG_0001.JPG"}, true);
    Window w({g});
    w.sheet->slotExport();
    platform::dispatch::waitForGlobalQueue();
    platform::dispatch::drainMainQueue();
    EXPECT_EQ(panel.shown, 1);
    EXPECT_EQ(w.sheet->runCount(), 0);
    EXPECT_FALSE(w.sheet->isExportingOrDeleting());
    // The device has no such file, so the removal fails, but a run with failures still ends and is
    // counted.
    w.sheet->slotDelete();  // the window is free again
    EXPECT_TRUE(w.waitForRuns(1));
}

// Both runs end with the batch family's summary: the succeeded count against
// the total when all went well, against the failed count otherwise. A delete
// whose photo-database rewrite fails has not gone well: the device's library
// still lists the photos.
TEST(RemovePhotos, TheLastLabelIsTheSummaryOfTheRun) {
    // How the photo database rewrite goes: None leaves no local database, EditFails makes the
    // cleaner refuse, and NoSync makes the device refuse to start the sync.
    enum class Rewrite { None, Works, EditFails, NoSync };
    struct Case {
        bool exporting;
        bool allThere;
        Rewrite rewrite;
        QString summary;
    };
    // A missing second photo alone gives one success and one failure. A failed rewrite turns every
    // photo into a failure: in the last case one photo is there and one is not, yet both count as
    // failed.
    const Case cases[] = {
        {true, true, Rewrite::None, "Succeeded: 2; Total: 2"},
        {false, true, Rewrite::None, "Succeeded: 2; Total: 2"},
        {true, false, Rewrite::None, "Succeeded: 1; Failed: 1"},
        {false, false, Rewrite::None, "Succeeded: 1; Failed: 1"},
        {false, true, Rewrite::Works, "Succeeded: 2; Total: 2"},
        {false, true, Rewrite::EditFails, "Succeeded: 0; Failed: 2"},
        {false, false, Rewrite::NoSync, "Succeeded: 0; Failed: 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.summary.toStdString() + (c.exporting ? " export" : " delete"));
        FakeFrameworks fw;
        QTemporaryDir root;
        FixedFolderPanel panel(root.path());
        auto g = photoGroup("2024-01-01", devicePaths(2, "100APPLE"), true);
        fw.device->setDeviceFile("/DCIM/100APPLE/IMG_0001.JPG", "a");
        if (c.allThere)
            fw.device->setDeviceFile("/DCIM/100APPLE/IMG_0002.JPG", "b");
        const QString localDatabase = QNCommonUtilities::localPhotoSqliteFilePath();
        // All cases share this path, so a copy left by an earlier one would bring a rewrite into a
        // case that wants none.
        QFile::remove(localDatabase);
        if (c.rewrite != Rewrite::None) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(localDatabase).absolutePath()));
            ASSERT_TRUE(makeWalDatabase(localDatabase));
        }
        fw.cleaner->setDelPhotoItemsAnswer(c.rewrite != Rewrite::EditFails);
        if (c.rewrite == Rewrite::NoSync)
            fw.device->failOperation("startItunesSync");
        Window w({g});
        if (c.exporting)
            w.sheet->slotExport();
        else
            w.sheet->slotDelete();
        ASSERT_TRUE(w.waitForRuns(1));
        EXPECT_EQ(w.sheet->prgLabel->stringValue(), c.summary);
        EXPECT_FALSE(w.sheet->prgLabel->isHidden());
        QFile::remove(localDatabase);
    }
}

// The device goes while the folder panel is open: Back finds the window busy,
// so the sheet closes once the panel has answered, whatever the answer.
TEST(RemovePhotos, TheDeviceGoneWhileTheFolderPanelIsOpenClosesTheSheet) {
    // Both answers are tried because they leave the panel by different ways: one gives the export
    // a folder to go on with, the other gives it up.
    for (const bool chosen : {false, true}) {
        SCOPED_TRACE(chosen ? "folder chosen" : "panel dismissed");
        FakeFrameworks fw;
        QTemporaryDir root;
        FixedFolderPanel panel(chosen ? root.path() : QString());
        panel.whileShown = [&fw] {
            fw.device->postEvent(QNPelmaraNotifications::kDeviceDisconnected);
            platform::dispatch::drainMainQueue();  // as the panel's own event loop does
        };
        auto g = photoGroup("2024-01-01", devicePaths(2, "100APPLE"), true);
        for (const auto& e : g->mDataSource())
            fw.device->setDeviceFile(e.as<QNPhotoItem>()->deviceFilePath(), "x");
        Window w({g});
        platform::Window host;
        QList<int> codes;
        host.beginSheet(w.sheet.get(), [&codes](int code) { codes.append(code); });
        w.sheet->slotExport();
        // The close code is awaited rather than an ended run, since a dismissed panel starts no
        // run.
        ASSERT_TRUE(waitUntil([&] { return !codes.isEmpty(); }, 5000));
        platform::dispatch::waitForGlobalQueue();
        platform::dispatch::drainMainQueue();
        EXPECT_EQ(panel.shown, 1);
        // Comparing the whole list also rules out a second close.
        EXPECT_EQ(codes, QList<int>{platform::kSheetReturnBack});
        EXPECT_FALSE(host.hasSheet(w.sheet.get()));
        EXPECT_FALSE(w.sheet->isExportingOrDeleting());
        // Nothing was copied: the run, if it started, was cancelled before its first photo.
        EXPECT_EQ(fw.device->callCount("clickCopyRemoteFile") + fw.device->callCount("copyRemoteFile"), 0);
        EXPECT_EQ(g->count(), 2u);
    }
}

// A group's state is 1 with everything checked, 0 with nothing and -1 with a part of it. Buttons
// and check-all box must follow it whichever way a check was made.
TEST(RemovePhotos, CheckAllAndButtonsFollowTheSelection) {
    FakeFrameworks fw;
    auto g1 = photoGroup("2024-01-01", devicePaths(2, "100APPLE"), false);
    auto g2 = photoGroup("2024-01-02", devicePaths(2, "101APPLE"), false);
    Window w({g1, g2});
    EXPECT_FALSE(w.sheet->btnExport->isEnabled());
    EXPECT_TRUE(w.sheet->photoCheckAll->isEnabled());
    w.sheet->photoCheckAll->click();  // off -> on: everything
    EXPECT_EQ(g1->state(), 1);
    EXPECT_EQ(g2->state(), 1);
    EXPECT_TRUE(w.sheet->btnExport->isEnabled());
    EXPECT_TRUE(w.sheet->btnDelete->isEnabled());
    w.sheet->photoCheckAll->click();
    EXPECT_EQ(g1->state(), 0);
    EXPECT_FALSE(w.sheet->btnDelete->isEnabled());

    // A click in a group whose title row is not on screen (no title cell
    // recounts it) still counts for the buttons and the check-all box.
    QNItemContainerList many;
    for (int day = 1; day <= 40; ++day)
        many << photoGroup(QStringLiteral("2024-02-%1").arg(day), devicePaths(12, QStringLiteral("1%1APPLE").arg(day)), false);
    Window scrolled(many);
    const auto& mapper = scrolled.sheet->mapper();
    const auto* lastRow = mapper.dataAtRow(qint64(mapper.numberOfRows()) - 1);
    // The last row has to be a row of photos; std::get below would throw on a title row.
    ASSERT_TRUE(lastRow && std::holds_alternative<QNPhotoItemPtrList>(*lastRow));
    // This cell stands outside the table, so the sheet has to learn of the click without a title
    // cell's help.
    QNPhotoItemViewCellView cell;  // the row scrolled into view, its title row above the top
    cell.updatePhotoItemList(std::get<QNPhotoItemPtrList>(*lastRow));
    cell.checkBox(0)->click();
    EXPECT_EQ(many.last()->state(), -1);
    EXPECT_TRUE(scrolled.sheet->btnExport->isEnabled());
    EXPECT_TRUE(scrolled.sheet->btnDelete->isEnabled());
    EXPECT_EQ(scrolled.sheet->photoCheckAll->state(), -1);
    cell.checkBox(0)->click();
    EXPECT_EQ(many.last()->state(), 0);
    EXPECT_FALSE(scrolled.sheet->btnExport->isEnabled());

    // With no groups even the check-all box is off, unlike above, where groups with nothing
    // checked leave it on.
    Window empty({});
    EXPECT_FALSE(empty.sheet->photoCheckAll->isEnabled());
    EXPECT_FALSE(empty.sheet->btnExport->isEnabled());
    EXPECT_FALSE(empty.sheet->photoComboBox->isEnabled());
}

}  // namespace
