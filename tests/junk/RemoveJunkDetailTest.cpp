/*
 * Tests the detail window of one junk category against an in-memory fake device: selection,
 * export, removal and interrupted runs. A test fills the fake and the category list with
 * `withFiles`, shows the window with `open`, selects rows, starts a run and waits for it to end.
 * Window and test hold the same entry objects, so results are read from the `junk` list as well as
 * from the fake's call counts and the export folder. The default delegate and the user defaults
 * are shared by the whole process, so the fixture resets them around each test.
 */
#include "Kestrine/scan/QNRemoveJunkDetail.h"
#include "platform/core/Dispatch.h"
#include "platform/core/UserDefaults.h"
#include "platform/widgets/SheetCodes.h"
#include "tests/junk/JunkTestSupport.h"
#include "tests/support/FakePelmaraDelegate.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

namespace {

// Logs each progress message and then hands it to the base class, so the window still behaves as
// the real one.
class RecordingDetail : public QNRemoveJunkDetail {
public:
    using QNRemoveJunkDetail::QNRemoveJunkDetail;
    void beginPrgItem(const QNPrgItem& item) override {
        log.begins << item;
        QNRemoveJunkDetail::beginPrgItem(item);
    }
    void endPrgItem(const QNPrgItem& item) override {
        log.ends << item;
        QNRemoveJunkDetail::endPrgItem(item);
    }
    ProgressLog log;
};

// An unreadable file gives empty bytes, which never match the expected "contents of ..." text, so
// a missing export fails the comparison.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Files below `root`, relative to it, sorted (folders left out).
QStringList filesBelow(const QString& root) {
    QStringList all;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        all << QDir(root).relativeFilePath(it.next());
    // The iterator promises no order, so sorting is what makes the result comparable with a fixed
    // list.
    all.sort();
    return all;
}

// Members are destroyed in reverse order: the host window goes first, then the panel, the sandbox
// folder and the fake, so what a window uses outlives its host.
class RemoveJunkDetailTest : public ::testing::Test {
protected:
    void SetUp() override {
        // This key holds the last chosen export folder. Without it, exports start from the
        // documents folder, as a test below expects.
        platform::UserDefaults::standard().removeValue("srf");
        QNPelmaraDelegate::setDefaultPelmaraDelegate(fake);
        panel.answer = exportRoot();
    }
    void TearDown() override {
        // Workers may post to the main queue, so they finish first. Only when both queues are
        // empty is the fake taken away, since pending work could still call it.
        platform::dispatch::waitForGlobalQueue();
        platform::dispatch::drainMainQueue();
        QNPelmaraDelegate::setDefaultPelmaraDelegate(nullptr);
        platform::UserDefaults::standard().removeValue("srf");
    }
    QString exportRoot() const { return sandbox.path() + "/exports"; }
    // A category of device files that the fake holds, each "contents of <path>".
    QNJunkCategoryList withFiles(const QString& key, const QStringList& paths) {
        QList<QPair<QString, qint64>> entries;
        for (const QString& p : paths) {
            // The contents name their source path, so a test can tell which of two files of the
            // same name a copy came from.
            const QByteArray contents = ("contents of " + p).toUtf8();
            // Diagnostics live in the fake's separate crash-report store, because the window
            // reaches them through other calls than ordinary files.
            if (key == QNJunkKeys::kDiagnostics)
                fake->setCrashReport(p, contents);
            else
                fake->setDeviceFile(p, contents);
            entries.append({p, contents.size()});
        }
        return fiveCategories({{key, entries}});
    }
    std::shared_ptr<RecordingDetail> open(const QNJunkCategoryList& junk, const QString& key) {
        auto w = std::make_shared<RecordingDetail>(junk, key);
        // The host gets a raw pointer, so the caller must keep the returned window alive. The code
        // it closes with is recorded in `host.codes`.
        host.window.beginSheet(w.get(), host.recorder());
        return w;
    }
    static void selectAll(QNRemoveJunkDetail& w) {
        // The slot is called by hand after the state is set; it carries the state over to the
        // entries.
        w.btnCheckAll->setState(platform::kCheckStateOn);
        w.slotCheckAll(w.btnCheckAll);
    }
    // Returns true at once if no run is active, so it belongs after the call that starts one.
    static bool waitIdle(const QNRemoveJunkDetail& w) {
        return waitUntil([&] { return !w.isExportingOrDeleting(); });
    }

    std::shared_ptr<FakePelmaraDelegate> fake = std::make_shared<FakePelmaraDelegate>();
    QTemporaryDir sandbox;
    ScriptedOpenPanel panel;
    HostWindow host;
};

TEST_F(RemoveJunkDetailTest, SelectionLivesOnTheSharedEntriesAndDrivesTheButtons) {
    const auto junk = withFiles(QNJunkKeys::kDownloads, {"/Downloads/a.tmp", "/Downloads/b.tmp"});
    auto w = open(junk, "JFT_DD");  // the key is matched ignoring case
    // Compares the pointers: the window must use the category's own list, not a copy, or
    // selections and removals would not reach the cleaner.
    ASSERT_EQ(w->junkList(), junk[1]->jlk);
    EXPECT_EQ(w->tableViewItems->numberOfRows(), 2);
    EXPECT_FALSE(w->btnExport->isEnabled());
    EXPECT_FALSE(w->btnRemove->isEnabled());
    EXPECT_TRUE(w->btnOpen->isHidden());
    EXPECT_TRUE(w->prgIndicator->isHidden());

    auto* name = qobject_cast<platform::Label*>(w->tableViewItems->viewAtColumn_row(1, 1));
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text(), "b.tmp");
    auto* box = qobject_cast<platform::CheckBox*>(w->tableViewItems->viewAtColumn_row(0, 1));
    ASSERT_TRUE(box);
    box->click();
    EXPECT_EQ(junk[1]->jlk->at(1)->si, std::optional<bool>(true));
    EXPECT_TRUE(w->btnExport->isEnabled());
    EXPECT_TRUE(w->btnRemove->isEnabled());
    // One of two rows is selected, which is enough for Export and Remove but not for the check-all
    // box.
    EXPECT_EQ(w->btnCheckAll->state(), platform::kCheckStateOff);

    selectAll(*w);
    EXPECT_EQ(junk[1]->jlk->at(0)->si, std::optional<bool>(true));
    // A new window for the same category shows the selection again.
    HostWindow other;
    // Built from the same entries, so it finds both of them selected and checks its check-all box
    // without a click.
    auto again = std::make_shared<QNRemoveJunkDetail>(junk, QNJunkKeys::kDownloads);
    other.window.beginSheet(again.get(), other.recorder());
    EXPECT_EQ(again->btnCheckAll->state(), platform::kCheckStateOn);
    EXPECT_TRUE(again->btnRemove->isEnabled());
    // An unknown category gives an empty window.
    auto none = std::make_shared<QNRemoveJunkDetail>(junk, "jft_none");
    // The list is empty but not null, so it can be used without a check.
    EXPECT_TRUE(none->junkList()->isEmpty());
}

TEST_F(RemoveJunkDetailTest, ExportKeepsEveryFileWhenNamesCollide) {
    // The first two share a file name; being first in the list, /Downloads/a.tmp keeps the plain
    // name and the other becomes "a (2).tmp".
    const auto junk = withFiles(QNJunkKeys::kDownloads, {"/Downloads/a.tmp", "/Downloads/sub/a.tmp", "/Downloads/b.tmp"});
    auto w = open(junk, QNJunkKeys::kDownloads);
    selectAll(*w);
    w->btnExport->click();
    ASSERT_TRUE(waitIdle(*w));

    // The chosen folder is remembered, and the second export below starts its panel there.
    EXPECT_EQ(platform::UserDefaults::standard().string("srf"), exportRoot());
    const QString dated = QFileInfo(w->exportFolder().exportDir()).fileName();
    EXPECT_TRUE(QDateTime::fromString(dated, "yyyyMMdd-HHmmss").isValid());
    // "a (2).tmp" comes first because a space sorts before a dot.
    EXPECT_EQ(filesBelow(exportRoot()), (QStringList{dated + "/a (2).tmp", dated + "/a.tmp", dated + "/b.tmp"}));
    EXPECT_EQ(readFile(exportRoot() + "/" + dated + "/a.tmp"), "contents of /Downloads/a.tmp");
    EXPECT_EQ(readFile(exportRoot() + "/" + dated + "/a (2).tmp"), "contents of /Downloads/sub/a.tmp");
    EXPECT_EQ(fake->callCount("clickCopyRemoteFile"), 3);
    EXPECT_EQ(w->prgLabel->text(), "Succeeded: 3; Count: 3");
    EXPECT_EQ(w->prgIndicator->value(), 100);
    EXPECT_FALSE(w->btnOpen->isHidden());
    EXPECT_EQ(junk[1]->jlk->size(), 3);  // an export removes nothing

    // A second export, in the same second or not, loses nothing either.
    w->btnExport->click();
    ASSERT_TRUE(waitIdle(*w));
    // Three files from each run, 3 + 3 = 6, counted over the whole export root, so it does not
    // matter whether the runs shared a dated folder.
    EXPECT_EQ(filesBelow(exportRoot()).size(), 6);
    EXPECT_EQ(panel.started.last(), exportRoot());
}

TEST_F(RemoveJunkDetailTest, DiagnosticReportsAreExportedAndRemovedThroughTheCrashCalls) {
    const auto junk = withFiles(QNJunkKeys::kDiagnostics, {"/JetsamEvent-1.ips"});
    auto w = open(junk, QNJunkKeys::kDiagnostics);
    selectAll(*w);
    w->slotExport();
    // The wait is needed before the removal, since a second run is refused while one is active.
    ASSERT_TRUE(waitIdle(*w));
    EXPECT_EQ(fake->callCount("copyCrashReport"), 1);
    EXPECT_EQ(fake->callCount("clickCopyRemoteFile"), 0);
    w->slotRemove();
    ASSERT_TRUE(waitIdle(*w));
    EXPECT_EQ(fake->callCount("removeCrashFilePath"), 1);
    EXPECT_FALSE(fake->hasCrashReport("/JetsamEvent-1.ips"));
    EXPECT_TRUE(junk[0]->jlk->isEmpty());
}

TEST_F(RemoveJunkDetailTest, HostileSourcePathsAreNeverWrittenOutsideTheExportFolder) {
    QStringList paths;
    for (const QString& name : hostileNames()) {
        // Each name is tried twice, as the whole source path and as the last part of an ordinary
        // one.
        paths << name << "/Downloads/" + name;
    }
    // The fake finds files by path and the count of end messages below is compared with this list,
    // so each path may occur only once.
    paths.removeDuplicates();
    const auto junk = withFiles(QNJunkKeys::kDownloads, paths);
    auto w = open(junk, QNJunkKeys::kDownloads);
    selectAll(*w);
    w->slotExport();
    ASSERT_TRUE(waitIdle(*w));
    ASSERT_FALSE(w->log.ends.isEmpty());
    // Each path gets its own end message, whether or not its export succeeded.
    EXPECT_EQ(w->log.ends.size(), paths.size());
    const QString dated = QFileInfo(w->exportFolder().exportDir()).fileName();
    // Walks the whole sandbox, one level above the export root, and includes folders, so anything
    // written outside the export folder turns up.
    QDirIterator it(sandbox.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        const QString rel = QDir(sandbox.path()).relativeFilePath(it.next());
        if (rel == "exports" || rel == "exports/" + dated)
            continue;
        EXPECT_TRUE(rel.startsWith("exports/" + dated + "/")) << rel.toStdString();
        // Entries must lie directly in the dated folder: a separator in a name may not create a
        // subfolder.
        EXPECT_EQ(QFileInfo(it.filePath()).absolutePath(), exportRoot() + "/" + dated) << rel.toStdString();
        EXPECT_FALSE(rel.contains(".kestrine-export-")) << rel.toStdString();
        ++files;
    }
    EXPECT_GT(files, 0);
    // What was counted as exported is there.
    const QString summary = w->log.ends.last().iri;
    EXPECT_TRUE(summary.startsWith(QString("Succeeded: %1;").arg(files))) << summary.toStdString();
}

TEST_F(RemoveJunkDetailTest, RemovalTakesRemovedRowsOutAndKeepsFailedOnesSelected) {
    const auto junk = withFiles(QNJunkKeys::kUserStorage,
                                {"/general_storage/a.tmp", "/general_storage/b.tmp", "/general_storage/c.tmp"});
    // Makes the removal of b fail while a succeeds, so that one run has both results.
    fake->failOperation("launchAfcRemoveFilePath", "/general_storage/b.tmp");
    auto w = open(junk, QNJunkKeys::kUserStorage);
    // Sets the entries directly, past the window, so the table and the buttons have to be
    // refreshed by hand before Remove can be clicked.
    junk[2]->jlk->at(0)->si = true;
    junk[2]->jlk->at(1)->si = true;
    w->tableViewItems->reloadData();
    w->updateCpRmButtonState();
    w->btnRemove->click();
    ASSERT_TRUE(waitIdle(*w));

    EXPECT_EQ(w->prgLabel->text(), "Succeeded: 1; Failed: 1");
    // Of a, b and c only a is gone: b failed and c was not selected. So b moves up to index 0.
    ASSERT_EQ(junk[2]->jlk->size(), 2);
    EXPECT_EQ(junk[2]->jlk->at(0)->srcPath, "/general_storage/b.tmp");
    EXPECT_EQ(junk[2]->jlk->at(0)->si, std::optional<bool>(true));
    EXPECT_EQ(w->tableViewItems->numberOfRows(), 2);
    EXPECT_FALSE(fake->hasDeviceFile("/general_storage/a.tmp"));
    // One removed file is enough for this to be true, even though another one failed.
    EXPECT_TRUE(w->isRemovedSuccessfully());
    // After a run that removed something, Export and Remove wait for a new selection.
    EXPECT_FALSE(w->btnRemove->isEnabled());
    EXPECT_FALSE(w->btnExport->isEnabled());
    EXPECT_TRUE(w->btnCheckAll->isEnabled());
}

TEST_F(RemoveJunkDetailTest, BackOrDeviceGoneDuringAnExportClosesAfterTheCurrentCopy) {
    const std::function<void(QNRemoveJunkDetail&)> interrupts[] = {
        [](QNRemoveJunkDetail& w) { w.btnBack->click(); },
        [this](QNRemoveJunkDetail&) { std::thread([this] { fake->postEvent("dddd"); }).join(); },
    };
    int round = 0;
    for (const auto& interrupt : interrupts) {
        SCOPED_TRACE(round);
        // Both rounds share the host and the fake, so codes and call counts from the first would
        // distort the second.
        host.codes.clear();
        fake->clearCalls();
        // A folder per round, r0 and then r1, keeps the files of the two rounds apart in the fake.
        const QString folder = QString("/Downloads/r%1/").arg(round++);
        const auto junk = withFiles(QNJunkKeys::kDownloads, {folder + "a.tmp", folder + "b.tmp"});
        Gate gate;
        // Holds the first copy inside the device call until the gate opens, so the interruption
        // always falls in the middle of a copy.
        fake->setHook("clickCopyRemoteFile", [&gate](const FakePelmaraDelegate::Call&) { gate.arriveAndWait(); });
        auto w = open(junk, QNJunkKeys::kDownloads);
        selectAll(*w);
        // Copies from the first round stay on disk, so the check below counts the increase, not
        // the total.
        const qsizetype before = filesBelow(exportRoot()).size();
        w->btnExport->click();
        ASSERT_TRUE(waitUntil([&] { return gate.hasArrived(); }));
        w->btnExport->click();  // a second run is refused while this one runs
        w->btnRemove->click();
        interrupt(*w);
        waitUntil([&] { return w->isWillCloseWindow(); }, 2000);
        // The window may not close while the copy is still running, so no code has arrived yet.
        EXPECT_TRUE(host.codes.isEmpty());
        gate.open();
        ASSERT_TRUE(waitUntil([&] { return !host.codes.isEmpty(); }));
        EXPECT_EQ(host.codes, QList<int>{platform::kSheetReturnBack});
        // Only a.tmp was copied: the run stops before b.tmp, and the refused Remove click never
        // reached the device.
        EXPECT_EQ(fake->callCount("clickCopyRemoteFile"), 1);
        EXPECT_EQ(fake->callCount("launchAfcRemoveFilePath"), 0);
        // A cancelled run sends no end message, not even for the copy that was completed.
        EXPECT_TRUE(w->log.ends.isEmpty());
        EXPECT_TRUE(w->btnOpen->isHidden());  // a cancelled export does not show Open
        // The copy made stays.
        EXPECT_EQ(filesBelow(exportRoot()).size(), before + 1);
        // The hook refers to this round's gate, so it is removed before the gate goes out of
        // scope.
        fake->setHook("clickCopyRemoteFile", {});
        platform::dispatch::waitForGlobalQueue();
        platform::dispatch::drainMainQueue();
    }
    // One panel for each of the two rounds: the Export click during a run was refused before a
    // panel opened.
    EXPECT_EQ(panel.started.size(), 2);
}

TEST_F(RemoveJunkDetailTest, ADismissedFolderPanelExportsNothing) {
    const auto junk = withFiles(QNJunkKeys::kDownloads, {"/Downloads/a.tmp"});
    auto w = open(junk, QNJunkKeys::kDownloads);
    EXPECT_EQ(w->exportFolder().exportRootDir(), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    selectAll(*w);
    // An empty answer makes the panel return no folder, as when the user dismisses it.
    panel.answer.clear();
    w->btnExport->click();
    EXPECT_FALSE(w->isExportingOrDeleting());
    // Empties the queues first, so that a copy started by mistake would show in the count below.
    platform::dispatch::waitForGlobalQueue();
    platform::dispatch::drainMainQueue();
    EXPECT_EQ(fake->callCount("clickCopyRemoteFile"), 0);
    // A dismissed panel must not store a folder, so the next try starts from the same place.
    EXPECT_FALSE(platform::UserDefaults::standard().contains("srf"));
    EXPECT_EQ(panel.started, QStringList{QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)});
    EXPECT_TRUE(w->btnExport->isEnabled());  // ready for another try
}

}  // namespace
