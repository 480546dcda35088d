/*
 * Tests the sheet that lists large files and videos by extension, and the row view it uses,
 * against a fake device, a fake backup cleaner and a scripted folder panel. The fixture installs
 * the fake device as the default delegate, and open() puts a sheet on a host window whose recorded
 * codes tell whether and how it closed. The selected flag lives in the items, which the filter
 * lists share, so a check made under one filter shows under another. Runs work on the global
 * queue, so tests wait until the sheet is idle before they read counts, lists and device files.
 * The row tests configure a cell by itself and let pending work settle before they look at it.
 */
#include "Kestrine/managers/QNLargeFilesCellView.h"
#include "Kestrine/managers/QNRemoveLargeFiles.h"
#include "Kestrine/interfaces/QNPelmaraNotifications.h"
#include "Kestrine/shell/QNCommonUtilities.h"
#include "platform/core/Dispatch.h"
#include "platform/core/NotificationCenter.h"
#include "platform/media/ThumbnailQueue.h"
#include "platform/widgets/SheetCodes.h"
#include "tests/managers_tools/LargeFilesTestSupport.h"
#include "tests/managers_tools/ManagersTestSupport.h"
#include "tests/support/FakeBackupCleaner.h"
#include "tests/support/FakePelmaraDelegate.h"
#include "tests/support/HostileNames.h"
#include "platform/widgets/OpenPanel.h"
#include "tests/support/QtGTestPrinters.h"

#include <QCoreApplication>
#include <QImage>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

using L = QNRemoveLargeFiles;

// Reduces each item to its last path component and keeps the order, so lists compare as plain
// names: "/Media/a.mp3" gives "a.mp3".
QStringList pathsOf(const QNLargeFileList& list) {
    QStringList out;
    for (const auto& item : list) {
        if (const auto* r = std::get_if<std::shared_ptr<QNDeviceFileRecord>>(&item))
            out << (*r)->stSrcFilePath().section('/', -1);
        else if (const auto* p = std::get_if<std::shared_ptr<QNPhotoItem>>(&item))
            out << (*p)->deviceFilePath().section('/', -1);
    }
    return out;
}

// Only an upper-case ".MP4" makes a library video; other names become file records. So "IMG_1.MP4"
// is a photo item under /DCIM while "clip.mov" is a record under /Media, and one list can mix both
// kinds.
QNLargeFileList recordsAt(const QStringList& paths) {
    QNLargeFileList list;
    for (const auto& path : paths) {
        if (path.endsWith(QLatin1String(".MP4")))
            list << videoItem("/DCIM/100APPLE/" + path, 10);
        else
            list << fileRecord("/Media/" + path, 10);
    }
    return list;
}

// The delegate and the cleaner are process-wide defaults, so each test starts with a fresh device
// and leaves neither default behind.
class RemoveLargeFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake = std::make_shared<FakePelmaraDelegate>();
        QNPelmaraDelegate::setDefaultPelmaraDelegate(fake);
    }
    void TearDown() override {
        // Order matters: workers may still queue main-queue blocks, and both may still use the
        // delegate. The defaults are taken away only when nothing is left to run.
        platform::dispatch::waitForGlobalQueue();
        platform::dispatch::drainMainQueue();
        QNPelmaraDelegate::setDefaultPelmaraDelegate(nullptr);
        QNBackupCleaner::setDefaultBackupCleaner(nullptr);
        QDir(QNCommonUtilities::photosScratchFolder()).removeRecursively();
    }
    // Needs the host shown and the events processed before it returns, because tests then ask the
    // table for row views. The host stays the same between calls, so its codes add up when a test
    // opens several sheets.
    std::shared_ptr<L> open(const QNLargeFileList& items) {
        auto w = std::make_shared<L>(items);
        host.window.show();
        host.window.beginSheet(w.get(), host.recorder());
        QCoreApplication::processEvents();  // the table learns its size
        return w;
    }
    std::shared_ptr<FakePelmaraDelegate> fake;
    HostWindow host;
};

// The filter entries and their lists, for lists handed in the given order.
TEST_F(RemoveLargeFilesTest, FilterEntriesFollowThePriorityAndIgnoreCase) {
    // Entries follow the priority list, not the order handed in: "b.jpg" comes first in the second
    // case, yet .PDF stands before .JPG. Names in one list keep the handed order. "notes.txt",
    // "README" and "archive." get no entry of their own and show only under ALL.
    struct Case {
        QStringList handed;
        QStringList titles;                 // combo entries
        QMap<QString, QStringList> lists;   // key -> names, in handed order
    } cases[] = {
        {{"Song.MP3", "clip.mov", "notes.txt", "b.mp3", "IMG_1.MP4"},
         {"ALL", ".MP3", ".MOV", ".MP4"},
         {{"all", {"Song.MP3", "clip.mov", "notes.txt", "b.mp3", "IMG_1.MP4"}},
          {"mp3", {"Song.MP3", "b.mp3"}},
          {"mov", {"clip.mov"}},
          {"mp4", {"IMG_1.MP4"}}}},
        {{"b.jpg", "A.JPG", "book.pdf"}, {"ALL", ".PDF", ".JPG"}, {{"pdf", {"book.pdf"}}, {"jpg", {"b.jpg", "A.JPG"}}}},
        {{"README", "archive.", "x.tiffxif"}, {"ALL", ".TIFFXIF"}, {{"all", {"README", "archive.", "x.tiffxif"}}, {"tiffxif", {"x.tiffxif"}}}},
        {{}, {"ALL"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.handed.join(QLatin1Char(',')).toStdString());
        auto w = open(recordsAt(c.handed));
        QStringList titles;
        for (const auto& f : w->filters())
            titles << f.value("title").toString();
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(w->filters().at(0).value("pathExt").toString(), QStringLiteral("*.*"));
        for (auto it = c.lists.cbegin(); it != c.lists.cend(); ++it)
            EXPECT_EQ(pathsOf(w->fileList(it.key())), it.value()) << it.key().toStdString();
        EXPECT_EQ(w->largeFileComboBox->numberOfItems(), c.titles.size());
        EXPECT_EQ(w->largeFileComboBox->isEnabled(), !c.handed.isEmpty());
        // An empty sheet still has its ALL entry, but nothing is current, so the index is -1 and
        // the box is off.
        EXPECT_EQ(w->fileExtCurrentIndex(), c.handed.isEmpty() ? -1 : 0);
        EXPECT_EQ(w->largeFileTableView->numberOfRows(), c.handed.size());
    }
}

TEST_F(RemoveLargeFilesTest, PriorityListHoldsTheFortyFiveExtensions) {
    const QStringList list = L::setupFileExtPriority();
    // The order of this list is the order of the filter entries, so size, both ends and two inner
    // places are pinned. An entry inserted at the front would move m4v from 14 to 15.
    EXPECT_EQ(list.size(), 45);
    EXPECT_EQ(list.first(), QStringLiteral("m4a"));
    EXPECT_EQ(list.at(14), QStringLiteral("m4v"));
    EXPECT_EQ(list.at(17), QStringLiteral("pdf"));
    EXPECT_EQ(list.last(), QStringLiteral("webp"));
}

TEST_F(RemoveLargeFilesTest, EmptyListLeavesEverythingOff) {
    auto w = open({});
    // With nothing handed in, the current list is a null pointer and not an empty list, so callers
    // have to test it before use.
    EXPECT_EQ(w->currentFileRecordList(), nullptr);
    EXPECT_FALSE(w->mLargeFilesTitleView->btnSelectAll->isEnabled());
    EXPECT_EQ(w->mLargeFilesTitleView->btnSelectAll->state(), platform::kCheckStateOff);
    EXPECT_FALSE(w->btnExport->isEnabled());
    EXPECT_FALSE(w->btnDelete->isEnabled());
    EXPECT_EQ(w->largeFileComboBox->stringValue(), QString());
}

TEST_F(RemoveLargeFilesTest, CheckAllTouchesOnlyTheListShownAndNotifiesChangedRows) {
    // The items hold shared pointers, so the flags read through this list are the very ones the
    // sheet changes.
    auto items = recordsAt({"a.mp3", "b.mov", "c.mp3"});
    auto w = open(items);
    // A row's box and its item's flag: b.mov checked, then its row box shows it.
    auto* rowB = qobject_cast<QNLargeFilesCellView*>(w->largeFileTableView->viewAtColumn_row(0, 1));
    ASSERT_NE(rowB, nullptr);
    rowB->btnSelect->click();
    EXPECT_TRUE(L::isSelected(items[1]));
    EXPECT_EQ(w->mLargeFilesTitleView->btnSelectAll->state(), platform::kCheckStateMixed);
    EXPECT_TRUE(w->btnDelete->isEnabled());

    // Under .MP3: check-all selects a and c only.
    w->selectFilter(1);
    EXPECT_EQ(w->largeFileTableView->numberOfRows(), 2);
    EXPECT_EQ(w->mLargeFilesTitleView->btnSelectAll->state(), platform::kCheckStateOff);
    // b.mov is still checked, but the buttons count only the list shown, and nothing in that one
    // is selected.
    EXPECT_FALSE(w->btnDelete->isEnabled());
    w->mLargeFilesTitleView->btnSelectAll->click();
    // Lets whatever the click queued for the rows arrive before their boxes are read.
    platform::dispatch::drainMainQueue();
    EXPECT_TRUE(L::isSelected(items[0]));
    EXPECT_TRUE(L::isSelected(items[2]));
    EXPECT_TRUE(L::isSelected(items[1]));  // untouched
    for (qint64 row = 0; row < 2; ++row) {
        auto* cell = qobject_cast<QNLargeFilesCellView*>(w->largeFileTableView->viewAtColumn_row(0, row));
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->btnSelect->state(), platform::kCheckStateOn);
    }
    // Back under the all entry the shared flags show: all three on.
    w->selectFilter(0);
    EXPECT_EQ(w->mLargeFilesTitleView->btnSelectAll->state(), platform::kCheckStateOn);
    // A mixed box is taken as on.
    w->mLargeFilesTitleView->btnSelectAll->click();  // on -> off
    EXPECT_FALSE(L::isSelected(items[1]));
    L::setIsSelected(items[0], true);
    w->updateCheckBoxAllState();
    ASSERT_EQ(w->mLargeFilesTitleView->btnSelectAll->state(), platform::kCheckStateMixed);
    // Calling the handler directly leaves the box mixed, where a click would first change its
    // state. Only a.mp3 is on at this point, so all three being on afterwards shows how mixed is
    // taken.
    w->clickLargeCheckAll(w->mLargeFilesTitleView->btnSelectAll);
    for (const auto& item : items)
        EXPECT_TRUE(L::isSelected(item));
}

TEST_F(RemoveLargeFilesTest, EnabledNotificationSwitchesRowBoxes) {
    auto w = open(recordsAt({"a.mp3", "b.mov"}));
    auto& center = platform::NotificationCenter::defaultCenter();
    // Posted without a sender, with the new state as the value. The boxes are read straight
    // afterwards with no drain, so the rows have to react within the post itself.
    center.post(QNLargeFilesCellView::kViewEnabledNotification, nullptr, {}, QVariant(false));
    for (qint64 row = 0; row < 2; ++row)
        EXPECT_FALSE(qobject_cast<QNLargeFilesCellView*>(w->largeFileTableView->viewAtColumn_row(0, row))->btnSelect->isEnabled());
    center.post(QNLargeFilesCellView::kViewEnabledNotification, nullptr, {}, QVariant(true));
    for (qint64 row = 0; row < 2; ++row)
        EXPECT_TRUE(qobject_cast<QNLargeFilesCellView*>(w->largeFileTableView->viewAtColumn_row(0, row))->btnSelect->isEnabled());
}

TEST_F(RemoveLargeFilesTest, DeleteUnderAllPrunesEveryListAndKeepsTheRefusedItem) {
    auto items = recordsAt({"a.mp3", "b.mov", "c.mp3", "d.pdf"});
    for (const QString name : {"a.mp3", "b.mov", "c.mp3", "d.pdf"})
        fake->setDeviceFile("/Media/" + name, QByteArray(10, 'x'));
    // The sheet may remove through either call, so both are made to fail for c.mp3; otherwise the
    // one left working could still remove it.
    fake->failOperation(QStringLiteral("removeFilePath"), QStringLiteral("/Media/c.mp3"));
    fake->failOperation(QStringLiteral("launchAfcRemoveFilePath"), QStringLiteral("/Media/c.mp3"));
    auto w = open(items);
    for (int i : {0, 1, 2})
        L::setIsSelected(items[i], true);
    // The flags were set on the items and not through row boxes, so the buttons must be brought up
    // to date by hand before a click on Delete can work.
    w->updateCpRmButtonState();
    w->btnDelete->click();
    // The run is claimed within the click, so the wait below cannot take the time before the start
    // for the end.
    EXPECT_TRUE(w->isExportingOrDeleting());
    ASSERT_TRUE(waitUntil([&] { return !w->isExportingOrDeleting(); }));
    EXPECT_EQ(pathsOf(w->remainLargeFilesList()), (QStringList{"c.mp3", "d.pdf"}));
    EXPECT_EQ(pathsOf(w->fileList("mp3")), QStringList{"c.mp3"});
    EXPECT_TRUE(w->fileList("mov").isEmpty());
    // ALL, .MP3, .MOV and .PDF. Because the emptied entry keeps its place, the other indexes still
    // mean the same filters.
    EXPECT_EQ(w->filters().size(), 4);  // the .MOV entry stays
    EXPECT_FALSE(fake->hasDeviceFile("/Media/a.mp3"));
    EXPECT_FALSE(fake->hasDeviceFile("/Media/b.mov"));
    EXPECT_TRUE(fake->hasDeviceFile("/Media/c.mp3"));
    EXPECT_TRUE(fake->hasDeviceFile("/Media/d.pdf"));
    // d.pdf was not selected, so it remains without being counted: three selected items give two
    // successes and one failure.
    EXPECT_EQ(w->successOperCount(), 2u);
    EXPECT_EQ(w->failureOperCount(), 1u);
    EXPECT_EQ(w->prgLabel->stringValue(), QStringLiteral("Succeeded: 2; Failed: 1"));
    EXPECT_EQ(w->largeFileTableView->numberOfRows(), 2);
    w->selectFilter(2);  // .MOV: empty now
    EXPECT_EQ(w->largeFileTableView->numberOfRows(), 0);
    EXPECT_FALSE(w->mLargeFilesTitleView->btnSelectAll->isEnabled());
}

TEST_F(RemoveLargeFilesTest, RunTakesTheFilterShownAtTheClick) {
    auto items = recordsAt({"a.mp3", "b.mov", "c.mp3"});
    for (const QString name : {"a.mp3", "b.mov", "c.mp3"})
        fake->setDeviceFile("/Media/" + name, QByteArray(10, 'x'));
    auto w = open(items);
    for (const auto& item : items)
        L::setIsSelected(item, true);
    w->selectFilter(2);  // .MOV
    {
        // The worker starts only after the filter has changed again.
        HeldWorkers held;
        // If a worker were free, the run could begin before the filter changes back, and the test
        // would prove nothing.
        ASSERT_TRUE(held.allHeld());
        w->slotDelete();
        w->selectFilter(0);
        ASSERT_EQ(w->fileExtCurrentIndex(), 0);
    }
    ASSERT_TRUE(waitUntil([&] { return !w->isExportingOrDeleting(); }));
    // All three items are selected, but only b.mov was in the list shown at the click.
    EXPECT_EQ(w->operCount(), 1u);
    EXPECT_EQ(pathsOf(w->remainLargeFilesList()), (QStringList{"a.mp3", "c.mp3"}));
    EXPECT_TRUE(fake->hasDeviceFile("/Media/a.mp3"));
    EXPECT_FALSE(fake->hasDeviceFile("/Media/b.mov"));
}

TEST_F(RemoveLargeFilesTest, BackDuringARunClosesAfterTheItemInHand) {
    auto items = recordsAt({"a.mp3", "b.mp3", "c.mp3"});
    for (const QString name : {"a.mp3", "b.mp3", "c.mp3"})
        fake->setDeviceFile("/Media/" + name, QByteArray(10, 'x'));
    Gate gate;
    // Called on the thread that makes the removal, so the gate stops the run inside b.mp3, with
    // a.mp3 done and c.mp3 not begun.
    fake->setHook(QStringLiteral("removeFilePath"), [&](const FakePelmaraDelegate::Call& call) {
        if (call.args.value(0).toString().endsWith(QLatin1String("b.mp3")))
            gate.arriveAndWait();
    });
    auto w = open(items);
    for (const auto& item : items)
        L::setIsSelected(item, true);
    w->slotDelete();
    ASSERT_TRUE(waitUntil([&] { return gate.hasArrived(); }));
    w->slotBack();
    // Back has been asked for, but the sheet must stay up while a removal is in hand.
    EXPECT_TRUE(host.codes.isEmpty());
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return !host.codes.isEmpty(); }));
    EXPECT_EQ(host.codes, QList<int>{platform::kSheetReturnBack});
    EXPECT_TRUE(fake->hasDeviceFile("/Media/c.mp3"));
    // b.mp3 is gone from the list as well: the item in hand is finished and recorded before the
    // sheet closes, and only the one not begun stays.
    EXPECT_EQ(pathsOf(w->remainLargeFilesList()), QStringList{"c.mp3"});
}

// Library videos go first: removed from the device, then the device's photo
// database is rewritten, and only then are the records removed. The videos
// are marked deleted and lose their scratch copies only after the edit and
// the upload have both gone through.
TEST_F(RemoveLargeFilesTest, DeletedVideosAreMarkedOnlyAfterTheRewriteThatPrecedesTheRecords) {
    enum class Fail { None, Edit, Upload };
    const struct {
        const char* what;
        Fail fail;
    } cases[] = {{"rewritten", Fail::None}, {"the edit fails", Fail::Edit}, {"the upload fails", Fail::Upload}};
    const QString database = QStringLiteral("/PhotoData/Photos.sqlite");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new fake for each case, so that the calls, files and failures of the last case do not
        // reach this one.
        fake = std::make_shared<FakePelmaraDelegate>();
        QNPelmaraDelegate::setDefaultPelmaraDelegate(fake);
        auto cleaner = std::make_shared<FakeBackupCleaner>();
        QNBackupCleaner::setDefaultBackupCleaner(cleaner);
        const QString scratch = QNCommonUtilities::photosScratchFolder();
        QDir(scratch).removeRecursively();
        // Paths are joined to the scratch folder without a separator, here and below, so its name
        // has to end in a slash.
        ASSERT_TRUE(QDir().mkpath(scratch + "PhotoData"));
        const auto write = [](const QString& path, const QByteArray& bytes) {
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
        };
        // An empty file is an empty SQLite database, with nothing to fold in.
        ASSERT_TRUE(write(QNCommonUtilities::localPhotoSqliteFilePath(), ""));
        // Marked contents, so that the end of the case can tell an uploaded database from one left
        // alone.
        fake->setDeviceFile(database, "old library");

        auto earlier = videoItem("/DCIM/100APPLE/IMG_0001.MOV", 10, true);  // gone in an earlier run
        QNLargeFileList items{earlier};
        QStringList copies;
        for (const QString name : {"IMG_0002", "IMG_0003"}) {
            auto video = videoItem("/DCIM/100APPLE/" + name + ".MOV", 10);
            fake->setDeviceFile(video->deviceFilePath(), "movie");
            video->setLocalFilePath(scratch + name + ".MOV");
            video->setLocalThumbFilePath(scratch + name + ".JPG");
            for (const QString& local : {video->localFilePath(), video->localThumbFilePath()}) {
                ASSERT_TRUE(write(local, "copy"));
                copies << local;
            }
            items << video;
        }
        auto record = fileRecord("/Media/a.mp3", 10);
        fake->setDeviceFile(record->stSrcFilePath(), "song");
        items << record;
        if (c.fail == Fail::Edit)
            cleaner->setDelPhotoItemsAnswer(false);
        if (c.fail == Fail::Upload)
            fake->failOperation(QStringLiteral("clickCopyLocal2RemoteFile"), database);

        auto w = open(items);
        for (const auto& item : items)
            L::setIsSelected(item, true);
        w->slotDelete();
        ASSERT_TRUE(waitUntil([&] { return !w->isExportingOrDeleting(); }));

        // A rewrite that fails leaves the videos listed in the device's
        // library: they count as failed and stay in the sheet.
        const bool rewritten = c.fail == Fail::None;
        // There are four items: the video gone earlier, two videos and a record. A failed rewrite
        // fails all three videos, the earlier one included, and leaves the record as the single
        // success.
        EXPECT_EQ(w->successOperCount(), rewritten ? 4u : 1u);
        EXPECT_EQ(w->remainLargeFilesList().size(), rewritten ? 0 : 3);
        EXPECT_EQ(w->prgLabel->stringValue(), rewritten ? "Succeeded: 4; Total: 4" : "Succeeded: 1; Failed: 3");
        // Checked in every case: the files leave the device before the rewrite is tried, so a
        // failed rewrite does not bring them back.
        for (const QString path : {"/DCIM/100APPLE/IMG_0002.MOV", "/DCIM/100APPLE/IMG_0003.MOV", "/Media/a.mp3"})
            EXPECT_FALSE(fake->hasDeviceFile(path)) << path.toStdString();
        // The cleaner edits once, with this run's videos and the one already gone.
        QStringList edited;
        // Paths are collected over all the edit calls, so a second edit would repeat them and
        // break the comparison.
        for (const auto& call : cleaner->calls()) {
            if (call.name == QLatin1String("delPhotoItems"))
                for (const auto& photo : call.photos)
                    edited << photo->deviceFilePath();
        }
        EXPECT_EQ(edited, (QStringList{"/DCIM/100APPLE/IMG_0001.MOV", "/DCIM/100APPLE/IMG_0002.MOV",
                                       "/DCIM/100APPLE/IMG_0003.MOV"}));
        // The whole rewrite comes before the record's removal.
        const QStringList names = fake->callNames();
        // Ends as the index of the last call whose first argument is the record's path, or -1 if
        // there was none. Names and calls are both taken after the run, so an index fits either
        // list.
        qsizetype recordRemoved = -1;
        const auto calls = fake->calls();
        for (qsizetype i = 0; i < calls.size(); ++i) {
            if (calls[i].args.value(0).toString() == record->stSrcFilePath())
                recordRemoved = i;
        }
        ASSERT_GE(recordRemoved, 0);
        // indexOf gives -1 for a call that was not made, and -1 would pass the comparison with the
        // record's index below, so the start is required first.
        EXPECT_GE(names.indexOf("startItunesSync"), 0);
        EXPECT_LT(names.lastIndexOf("stopItunesSync"), recordRemoved);
        EXPECT_LT(names.lastIndexOf("startItunesSync"), recordRemoved);
        // The local database is an empty file, so a completed upload leaves the device's copy
        // empty, while either failure leaves the old bytes.
        EXPECT_EQ(fake->deviceFile(database), c.fail == Fail::None ? "" : "old library");

        const bool marked = c.fail == Fail::None;
        // Starts at 1 because the first item was marked deleted before the run and would tell
        // nothing.
        for (qsizetype i = 1; i <= 2; ++i) {
            const auto video = std::get<std::shared_ptr<QNPhotoItem>>(items[i]);
            EXPECT_EQ(video->isDeleted(), marked) << video->deviceFilePath().toStdString();
        }
        // Both the movie and the still picture of each video stay on disk for as long as the video
        // is not marked.
        for (const QString& local : copies)
            EXPECT_EQ(QFileInfo::exists(local), !marked) << local.toStdString();
    }
}

// An open panel that answers one folder (empty: cancelled), running
// `whileShown` as events that arrive while it is open.
class FolderPanel : public platform::OpenPanelPresenter {
public:
    explicit FolderPanel(QString folder, std::function<void()> whileShown = {})
        : folder_(std::move(folder)), whileShown_(std::move(whileShown)) {
        platform::OpenPanelPresenter::setShared(this);
    }
    // Clears the shared presenter instead of restoring an earlier one, so keep only one such panel
    // alive at a time.
    ~FolderPanel() override { platform::OpenPanelPresenter::setShared(nullptr); }
    QStringList runModal(const platform::OpenPanelOptions&, QWidget*) override {
        // Runs before the answer is given, so its events meet a sheet that does not yet know the
        // outcome. It may be left empty, and calling an empty std::function would throw.
        if (whileShown_)
            whileShown_();
        return folder_.isEmpty() ? QStringList() : QStringList{folder_};
    }

private:
    QString folder_;
    std::function<void()> whileShown_;
};

// Looks into subfolders because an export makes a dated one, and counts files only, so an empty
// dated folder adds nothing.
int filesBelow(const QString& folder) {
    int files = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++files;
    }
    return files;
}

// The run is the window's from the Export click: while the folder panel is
// open a second click starts nothing and a device loss only cancels, so the
// sheet closes after the panel and no export runs on a closed sheet.
TEST_F(RemoveLargeFilesTest, RunIsClaimedAtTheExportClickNotAfterThePanel) {
    struct Case {
        const char* what;
        bool ok;    // the panel's answer
        bool lost;  // "dddd" while it is open
    } cases[] = {
        {"Delete clicked, then OK", true, false},
        {"Delete clicked, then cancel", false, false},
        {"device lost, then OK", true, true},
        {"device lost, then cancel", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir root;
        auto items = recordsAt({"a.mp3", "b.mp3"});
        // Put back for each case, since a case that keeps its device ends by deleting them.
        for (const QString name : {"a.mp3", "b.mp3"})
            fake->setDeviceFile("/Media/" + name, QByteArray(10, 'x'));
        // The host is shared by the cases, and the last one has left its close code there.
        host.codes.clear();
        auto w = open(items);
        for (const auto& item : items)
            L::setIsSelected(item, true);
        w->updateCpRmButtonState();
        QList<int> codesWhileShown;
        FolderPanel panel(c.ok ? root.path() : QString(), [&] {
            if (c.lost) {
                platform::NotificationCenter::defaultCenter().post(QNPelmaraNotifications::kDeviceDisconnected);
                platform::dispatch::drainMainQueue();
            } else {
                w->btnDelete->click();
            }
            // A copy taken while the panel is still up. The host's list at the end could not tell
            // a sheet that closed too early from one that closed after the answer.
            codesWhileShown = host.codes;
        });
        w->btnExport->click();
        ASSERT_TRUE(waitUntil([&] { return !w->isExportingOrDeleting(); }));
        // The condition is never met, so this runs the loop for the whole timeout and gives a late
        // second close the chance to be recorded.
        waitUntil([] { return false; }, 30);
        EXPECT_TRUE(codesWhileShown.isEmpty());
        // Compared as a vector: Qt's QList == hands two empty lists' null data to memcmp.
        EXPECT_EQ(std::vector<int>(host.codes.begin(), host.codes.end()),
                  c.lost ? std::vector<int>{platform::kSheetReturnBack} : std::vector<int>{});
        // Two files only when a folder was chosen and the device stayed; a cancelled panel and a
        // lost device both leave the root empty.
        EXPECT_EQ(filesBelow(root.path()), c.ok && !c.lost ? 2 : 0);
        // Still there, so the Delete click made during the panel started no run.
        EXPECT_TRUE(fake->hasDeviceFile("/Media/a.mp3"));
        if (!c.lost) {
            // Released: the next run goes.
            w->slotDelete();
            ASSERT_TRUE(waitUntil([&] { return !w->isExportingOrDeleting(); }));
            EXPECT_FALSE(fake->hasDeviceFile("/Media/a.mp3"));
            EXPECT_TRUE(host.codes.isEmpty());
            // Closes this sheet so that the next case finds the host free.
            w->slotBack();
        }
    }
}

// Records named by the device: every export lands inside the dated folder,
// from the device or from the scan's copy, and nothing is written elsewhere.
TEST_F(RemoveLargeFilesTest, ExportOfHostileNamesStaysInTheDatedFolder) {
    QTemporaryDir root;
    QTemporaryDir scratch;
    // One level below the temporary folder, so that a name climbing out of the export folder by
    // one step still lands where the search below finds it.
    const QString exportRoot = root.filePath("exports");
    ASSERT_TRUE(QDir().mkpath(exportRoot));
    FolderPanel panel(exportRoot);
    QNLargeFileList items;
    int n = 0;
    // Each name goes through both ways of exporting: one record has its bytes only on the device,
    // the other already has a local copy.
    for (const QString& name : hostileNames()) {
        auto viaDevice = fileRecord("/Media/" + name + ".mp3", 3);
        fake->setDeviceFile(viaDevice->stSrcFilePath(), "dev");
        auto viaCopy = fileRecord("/Books/" + name + ".pdf", 3);
        // The copy gets a plain number as its name, so the difficult name is found only in the
        // record and not in the source path on disk.
        const QString local = scratch.filePath(QString::number(n++) + ".pdf");
        QFile f(local);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("loc");
        f.close();
        viaCopy->setStDstFilePath(local);
        for (const auto& r : {viaDevice, viaCopy}) {
            r->setIsSelected(true);
            items << r;
        }
    }
    ASSERT_FALSE(items.isEmpty());
    auto w = open(items);
    w->slotExport();
    // Being idle is not enough, as a sheet that started no run is idle too; the count shows that
    // items were handled.
    ASSERT_TRUE(waitUntil([&] { return !w->isExportingOrDeleting() && w->operCount() > 0; }));
    const QString dated = w->photoSavePath();
    // The slash keeps out a sibling whose name merely begins like the export folder, such as
    // "exports2".
    ASSERT_TRUE(dated.startsWith(exportRoot + "/"));
    QDirIterator it(root.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        // Compares the direct parent, so a file in a subfolder of the dated folder fails as well
        // as one outside it.
        EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(dated).absoluteFilePath()) << path.toStdString();
        ++files;
    }
    // As many files as successes means that no export has overwritten another, even where two
    // names come out alike.
    EXPECT_EQ(quint64(files), w->successOperCount());
    // Without this, no files and no successes would agree with each other and pass.
    EXPECT_GT(w->successOperCount(), 0u);
    EXPECT_FALSE(w->btnOpen->isHidden());
}

// A row's configurations, with what it shows at once.
TEST(LargeFilesCellViewTest, ConfigurationShowsWhatIsKnown) {
    // A row spins and listens for a thumbnail only while one is still to come. A prepared one
    // needs neither, and "notes", which has no extension, has nothing to load and shows an empty
    // format.
    struct Case {
        const char* path;
        bool preparedThumb;
        bool spinner;
        bool observesThumb;
        QString format;
    } cases[] = {
        {"/Media/Song.mp3", true, false, false, "MP3"},
        {"/Books/book.pdf", false, true, true, "PDF"},
        {"/Media/notes", false, false, false, ""},     // type -1: nothing to load
        {"/Media/clip.mov", true, false, false, "MOV"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        QNLargeFilesCellView row;
        // Addresses of the items whose thumbnail work has been started. The caller owns the set
        // and hands it to the rows, so an item already in it is not started again.
        QSet<const void*> jobs;
        auto r = fileRecord(c.path, 2048, c.preparedThumb);
        jobs.insert(r.get());  // no thumbnail work here
        row.updateUI(r, &jobs);
        EXPECT_EQ(row.isLoading(), c.spinner);
        EXPECT_EQ(!row.loadThumbImgNotification().isEmpty(), c.observesThumb);
        EXPECT_EQ(row.txtFormat->stringValue(), c.format);
        EXPECT_EQ(row.txtFileSize->stringValue(), QNCommonUtilities::sizeFormat(2048));
        EXPECT_FALSE(row.txtFileName->stringValue().isEmpty());
        // Some picture is there in every case, also while the real one is awaited.
        EXPECT_FALSE(row.imgView->pixmap().isNull());
    }
}

// The row names a record by its whole title, which may hold a slash; only
// the extension is dropped.
TEST(LargeFilesCellViewTest, TheNameIsTheWholeTitleWithoutItsExtension) {
    // The aliases rule out simple cuts. "AC/DC Live 1.5" would become "DC Live 1.5" if split at
    // the slash and "AC/DC Live 1" if cut at the last dot. With an empty alias the name comes from
    // the file, less its extension.
    struct Case {
        const char* path;
        const char* alias;
        const char* shown;
    } cases[] = {
        {"/iTunes_Control/Music/F01/PLMT.mp3", "Day/Night Suite", "Day/Night Suite"},
        {"/iTunes_Control/Music/F01/ABCD.mp3", "AC/DC Live 1.5", "AC/DC Live 1.5"},
        {"/Books/x.pdf", "Guide v2.1", "Guide v2.1"},
        {"/Books/Field Guide.pdf", "", "Field Guide"},
        {"/Media/notes", "a/b", "a/b"},  // type -1: named at once
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alias);
        QNLargeFilesCellView row;
        QSet<const void*> jobs;
        auto r = fileRecord(c.path, 10);
        r->setFileAlias(QString::fromUtf8(c.alias));
        jobs.insert(r.get());
        row.updateUI(r, &jobs);
        EXPECT_EQ(row.txtFileName->stringValue(), QString::fromUtf8(c.shown));
    }
}

// A video whose first frame cannot be read: its job ends without a
// thumbnail, and the row stops spinning, also each time it is configured
// again for that video (the job is not started anew).
TEST(LargeFilesCellViewTest, AFailedVideoThumbnailEndsTheSpinnerEveryTime) {
    QTemporaryDir dir;
    const QString local = dir.filePath("IMG_0009.MOV");
    {
        // The inner scope closes the file, so its bytes are on disk before a thumbnail job opens
        // it.
        QFile f(local);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a movie");
    }
    auto video = videoItem("/DCIM/100APPLE/IMG_0009.MOV", 10);
    video->setLocalFilePath(local);
    // Kept over all three configurations, so only the first may start a job; the later ones meet a
    // video whose job has already ended in failure.
    QSet<const void*> jobs;
    for (int configuration = 1; configuration <= 3; ++configuration) {
        SCOPED_TRACE(configuration);
        // A new row each time, so a stopped spinner cannot be left over from the configuration
        // before.
        QNLargeFilesCellView row;
        row.updateUIFromPhoto(video, &jobs);
        // The job has to end first; settling then delivers what it passed on to the row.
        platform::media::ThumbnailQueue::shared().waitUntilIdle();
        settle();
        EXPECT_FALSE(row.isLoading());
        EXPECT_TRUE(video->localThumbFilePath().isEmpty());
        EXPECT_FALSE(row.imgView->pixmap().isNull());  // the video placeholder
    }
    // The failed video stays in the set, which is what keeps a later configuration from starting
    // it again.
    EXPECT_EQ(jobs.size(), 1);
}

// The thumbnail hop of the item a row showed before must not land in it.
TEST(LargeFilesCellViewTest, ReusedRowIgnoresItsEarlierRecordsThumbnail) {
    QTemporaryDir dir;
    QImage red(64, 64, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QString redPath = dir.filePath("red.png");
    ASSERT_TRUE(red.save(redPath));
    // The run without reuse is the control: it shows that the red picture does arrive, so its
    // absence in the other run means something.
    for (const bool reused : {false, true}) {
        SCOPED_TRACE(reused);
        QNLargeFilesCellView row;
        QSet<const void*> jobs;
        auto a = fileRecord("/Books/a.pdf", 10, false);
        auto b = fileRecord("/Books/b.pdf", 20, false);
        jobs << a.get() << b.get();
        row.updateUI(a, &jobs);
        // a's work ends on a worker: the hop is queued now.
        a->setThumbImgFilePath(redPath);
        // The path is set before this call, so it is in place when the row comes to handle the
        // news.
        a->succeedPrepareThumbImage();
        if (reused)
            row.updateUI(b, &jobs);
        settle();
        const QImage shown = row.imgView->pixmap().toImage();
        // Reads the centre pixel, away from any border or scaled edge, and only after checking
        // that there is a picture to read.
        const bool showsRed = !shown.isNull() && shown.pixelColor(shown.width() / 2, shown.height() / 2) == QColor(Qt::red);
        EXPECT_EQ(showsRed, !reused);
        EXPECT_EQ(row.isInstallThumbImage(), !reused);
        EXPECT_EQ(row.isLoading(), reused);  // b is still awaited
        if (reused) {
            // An empty path is how work that ended without a picture looks to the row.
            b->setThumbImgFilePath(QString());
            b->succeedPrepareThumbImage();
            settle();
            EXPECT_FALSE(row.isLoading());  // placeholder stays, spinner stops
        }
    }
}

}  // namespace
