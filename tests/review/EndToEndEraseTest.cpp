#include "Kestrine/interfaces/QNPelmaraNotifications.h"
#include "Kestrine/privatedata/QNBackupEncryptionKeeper.h"
#include "Kestrine/privatedata/QNBackupRunGate.h"
#include "Kestrine/privatedata/QNEraseData.h"
#include "Kestrine/privatedata/QNPrepardEraseData.h"
#include "Kestrine/review/QNFlatListPane.h"
#include "Kestrine/review/QNMsgCellView.h"
#include "Kestrine/review/QNReviewGridPane.h"
#include "PrivateDataTestSupport.h"
#include "frameworks/QNBackupCleaner/QNSqliteBackupCleaner.h"
#include "platform/widgets/Button.h"
#include "platform/widgets/CheckBox.h"
#include "platform/widgets/Label.h"
#include "platform/widgets/SheetCodes.h"
#include "platform/widgets/TableView.h"
#include "platform/widgets/Window.h"
#include "tests/support/DeviceEventRecorder.h"
#include "tests/support/TaskRecorder.h"
#include "tests/support/TempSimulatedDevice.h"
#include "tests/support/UsbDeviceLink.h"
#include "tools/QNDemoPhotoLibrary.h"
#include "tools/QNDemoPrivateData.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <chrono>

#include <gtest/gtest.h>

using namespace privatedata_test;
namespace N = QNPelmaraNotifications;

namespace {

// What identifies a record across two searches of two backups.
QString identity(const QNBackupRecordRef& r) {
    // The kind comes first because the test later filters on it: kind "msgAtt", store "3" and key
    // "17" give "msgAtt/3/17".
    return r->kind() + QLatin1Char('/') + r->stringValue(QStringLiteral("storeID")) + QLatin1Char('/') +
           r->stringValue(QStringLiteral("primaryKey"));
}

// Flattens a search result into one set. Each key is tried in all three shapes, and a null list is
// skipped. Equal identities collapse into one entry.
QSet<QString> identities(const QNBackupDatas& d) {
    QSet<QString> out;
    for (const QString& key : QNBackupDatas::keys()) {
        if (auto c = d.conversations(key))
            for (const auto& g : *c)
                for (const auto& r : g->data)
                    out.insert(identity(r));
        if (auto rs = d.records(key))
            for (const auto& r : *rs)
                out.insert(identity(r));
        if (auto dg = d.dateGroups(key))
            for (const auto& g : *dg)
                for (const auto& r : g->data)
                    out.insert(identity(r));
    }
    return out;
}

// What a second search still finds that should be gone, and what it lost
// that should be there: both must be empty.
void expectNoneLeftNoneLost(const QSet<QString>& stillThere, const QSet<QString>& goneToo) {
    QStringList left = stillThere.values();
    QStringList lost = goneToo.values();
    left.sort();
    lost.sort();
    EXPECT_TRUE(left.isEmpty()) << "still there: " << left.join(", ").toStdString();
    EXPECT_TRUE(lost.isEmpty()) << "gone too: " << lost.join(", ").toStdString();
}

// The live cell of a grid row, scrolled into view first.
template <class Cell>
Cell* gridCell(QNReviewGridPane& pane, qint64 row) {
    pane.tableView()->scrollToY(pane.mapper()->yCoordinateAtRow(row));
    settle();
    return dynamic_cast<Cell*>(pane.tableView()->viewAtColumn_row(0, row));
}

class EndToEndErase : public ::testing::Test {
protected:
    void SetUp() override {
        QNBackupEncryptionKeeper::shared().reset();
        QNBackupRunGate::shared().reset();
        ASSERT_TRUE(device.isValid());
        QNDemoPrivateData::Options options;
        options.messages = 40;
        options.conversations = 4;
        QString error;
        ASSERT_TRUE(QNDemoPrivateData::writeDomains(device.folder().domainsRoot(), options, &error))
            << error.toStdString();
        pelmara = makeFramework();
        ASSERT_TRUE(pelmara);
        QNPelmaraDelegate::setDefaultPelmaraDelegate(pelmara);
        QNBackupCleaner::setDefaultBackupCleaner(std::make_shared<QNSqliteBackupCleaner>());
        pelmara->applicationDidFinishLaunching();
        ASSERT_TRUE(pumpUntil([this] { return pelmara->deviceIsTrusted() && !pelmara->deviceUIID().isEmpty(); }, 10000));
        window.resize(900, 600);
    }
    void TearDown() override {
        platform::dispatch::waitForGlobalQueue();
        pump();
        review.reset();
        backup.reset();
        pump();
        stopFramework();
        QNPelmaraDelegate::setDefaultPelmaraDelegate(nullptr);
        QNBackupCleaner::setDefaultBackupCleaner(nullptr);
        QNBackupEncryptionKeeper::shared().reset();
    }
    virtual std::shared_ptr<QNPelmaraDelegate> makeFramework() {
        sim = device.makeDevice();
        return sim;
    }
    virtual void stopFramework() {
        if (sim)
            sim->stopWatching();
    }
    // Backs the device up and searches the backup through the backup sheet.
    QNBackupDatasRef backUpAndSearch() {
        backup = QNPrepardEraseData::initWithIsDelFiles(false);
        int code = 0;
        bool ended = false;
        window.beginSheet(backup.get(), [&](int c) {
            code = c;
            ended = true;
        });
        pump();
        backup->slotScan();
        EXPECT_TRUE(pumpUntil([&] { return ended; }, 60000));
        EXPECT_EQ(code, platform::kSheetReturnContinue);
        return backup->backupDatas();
    }

    // Opens the review sheet over a search result, shown; its end code goes
    // to reviewCode.
    void openReview(const QNBackupDatasRef& found) {
        window.show();
        pump();
        review = QNEraseData::initWithIsDelFiles(false, found);
        window.beginSheet(review.get(), [this](int c) { reviewCode = c; });
        pump();
    }

    // Shows the photos pane and ticks its first day through the day's title
    // row; nullptr, with a failure, when there is none.
    QNReviewGridPane* tickFirstPhotoDay() {
        review->selectPrivateDataIndexInTableView(QNEraseData::mainTableViewIndex(QStringLiteral("pveo")));
        auto* photos = dynamic_cast<QNReviewGridPane*>(review->pane(QStringLiteral("pveo")));
        auto* day = photos ? gridCell<QNReviewGridTitleCell>(*photos, 0) : nullptr;
        EXPECT_TRUE(day) << "no photos pane or no first day";
        if (!day)
            return nullptr;
        day->checkAll()->click();
        return photos;
    }

    // Erase now, through the restore and the device's return to the done
    // view, then Done; the sheets are released.
    void eraseAndClose() {
        ASSERT_TRUE(review->isEraseNowEnabled());
        review->slotEraseNow();
        ASSERT_TRUE(pumpUntil([&] { return review->state() == QNEraseData::State::Done; }, 60000))
            << int(review->state()) << " alerts " << alerts.shown.size();
        EXPECT_TRUE(alerts.shown.isEmpty());
        review->btnDone->click();
        EXPECT_EQ(reviewCode, platform::kSheetReturnDone);
        pump();
        review.reset();
        backup.reset();
        pump();
    }

    TempSimulatedDevice device;
    std::shared_ptr<QNSimulatedDevice> sim;
    std::shared_ptr<QNPelmaraDelegate> pelmara;
    platform::Window window;
    ScriptedAlerts alerts;
    std::shared_ptr<QNPrepardEraseData> backup;
    std::shared_ptr<QNEraseData> review;
    int reviewCode = 0;
};

TEST_F(EndToEndErase, TheSelectedRecordsAreGoneAfterTheRestore) {
    QNBackupDatasRef first = backUpAndSearch();
    ASSERT_TRUE(first && first->msg && first->cal_rmder && first->nt);
    ASSERT_GE(first->cal_rmder->size(), 2);
    ASSERT_GE(first->nt->size(), 2);
    // An unencrypted backup holds no call or browser history and no cache.
    EXPECT_FALSE(first->hasData(QStringLiteral("chis")));
    EXPECT_FALSE(first->hasData(QStringLiteral("shis")));
    EXPECT_FALSE(first->hasData(QStringLiteral("cach")));
    const QSet<QString> before = identities(*first);

    openReview(first);
    // Conversations come selected from the search: start from nothing.
    for (qint64 row = 0; row < 13; ++row)
        review->clickSelectItem(row, false);
    // Every message through its row; a part of each flat list in its pane.
    review->clickSelectItem(QNEraseData::mainTableViewIndex(QStringLiteral("msg")), true);
    QSet<QString> chosen;
    for (const auto& g : *first->msg)
        for (const auto& r : g->data)
            chosen.insert(identity(r));
    for (const QString& key : {QStringLiteral("cal_rmder"), QStringLiteral("nt")}) {
        const auto list = first->records(key);
        for (int i = 0; i < list->size(); i += 2) {
            list->at(i)->setIsSelected(true);
            chosen.insert(identity(list->at(i)));
        }
    }
    pump();
    eraseAndClose();
    if (HasFatalFailure())
        return;

    QNBackupDatasRef second = backUpAndSearch();
    ASSERT_TRUE(second);
    const QSet<QString> after = identities(*second);
    const QSet<QString> expected = before - chosen;
    // Attachments go with the message or note that held them.
    QSet<QString> missing;
    for (const QString& id : expected - after)
        if (!id.startsWith(QLatin1String("msgAtt/")) && !id.startsWith(QLatin1String("ntAtt/")))
            missing << id;
    expectNoneLeftNoneLost(after - expected, missing);
    EXPECT_FALSE(second->hasData(QStringLiteral("msg")));
}

// Photos, a video and message attachments ticked in their grids are erased
// from the device: the camera roll's files and rows and the messages'
// attachments; nothing else goes, and the photo library stays consistent.
TEST_F(EndToEndErase, GridSelectionsAreGoneAfterTheRestore) {
    QString error;
    ASSERT_TRUE(QNDemoPhotoLibrary::write(device.folder().afcRoot(), QNDemoPhotoLibrary::kDefaultPhotoCount, &error))
        << error.toStdString();
    QNBackupDatasRef first = backUpAndSearch();
    ASSERT_TRUE(first && first->pveo && first->msgAtt);
    ASSERT_GE(first->pveo->size(), 3);
    ASSERT_GE(first->msgAtt->size(), 1);
    const QSet<QString> before = identities(*first);

    openReview(first);
    for (qint64 row = 0; row < 13; ++row)
        review->clickSelectItem(row, false);
    QSet<QString> chosen;
    QStringList chosenFiles;
    auto choose = [&](const QNBackupRecordRef& r) {
        chosen.insert(identity(r));
        if (r->kind() == QLatin1String("pveo"))
            chosenFiles << r->stringValue(QStringLiteral("deviceFilePath"));
    };

    // A whole day through its title row.
    QNReviewGridPane* photos = tickFirstPhotoDay();
    ASSERT_TRUE(photos);
    for (const auto& r : first->pveo->at(0)->data)
        choose(r);
    // A video and one more item of a later day through their slots.
    bool video = false;
    for (qint64 g = 1; g < photos->mapper()->groupList().size() && !video; ++g) {
        const qint64 row = photos->mapper()->groupList().at(g).row + 1;
        const QNBackupRecordList* slice = photos->mapper()->sliceAtRow(row);
        if (!slice || slice->size() < 2)
            continue;
        for (int slot = 0; slot < slice->size() && !video; ++slot) {
            if (!slice->at(slot)->value(QStringLiteral("isVideo")).toBool())
                continue;
            auto* cell = gridCell<QNReviewGridItemCell>(*photos, row);
            ASSERT_TRUE(cell);
            const int other = slot == 0 ? 1 : 0;
            cell->checkBox(slot)->click();
            cell->checkBox(other)->click();
            choose(slice->at(slot));
            choose(slice->at(other));
            video = true;
        }
    }
    ASSERT_TRUE(video) << "no day with a video and another item";
    EXPECT_EQ(photos->checkAllBox()->state(), -1);

    review->selectPrivateDataIndexInTableView(QNEraseData::mainTableViewIndex(QStringLiteral("msgAtt")));
    auto* attachments = dynamic_cast<QNReviewGridPane*>(review->pane(QStringLiteral("msgAtt")));
    ASSERT_TRUE(attachments);
    auto* row = gridCell<QNReviewGridItemCell>(*attachments, 1);
    ASSERT_TRUE(row);
    ASSERT_GE(row->records().size(), 2);
    for (int slot : {0, int(row->records().size()) - 1}) {
        row->checkBox(slot)->click();
        choose(row->records().at(slot));
    }
    pump();
    eraseAndClose();
    if (HasFatalFailure())
        return;

    QNBackupDatasRef second = backUpAndSearch();
    ASSERT_TRUE(second);
    expectNoneLeftNoneLost(identities(*second) - (before - chosen), (before - chosen) - identities(*second));
    for (const QString& path : chosenFiles)
        EXPECT_FALSE(QFileInfo::exists(device.afcFile(path))) << path.toStdString();
    const auto report =
        QNDemoPhotoLibrary::checkConsistency(device.folder().afcRoot(), {QNDemoPhotoLibrary::Case::kOriginalGone});
    EXPECT_TRUE(report.isConsistent()) << report.describe().toStdString();
}

// Conversations of Messages ticked in the pane, one by one; every other
// chat kind starts unselected and is left so.
TEST_F(EndToEndErase, TickedConversationsAreGoneAfterTheRestore) {
    QNBackupDatasRef first = backUpAndSearch();
    ASSERT_TRUE(first && first->msg);
    ASSERT_GE(first->msg->size(), 3);
    const QSet<QString> before = identities(*first);

    openReview(first);
    for (const QString& key : {QStringLiteral("msg"), QStringLiteral("kik"), QStringLiteral("viber"),
                              QStringLiteral("line"), QStringLiteral("whatsapp")})
        EXPECT_EQ(review->dataSourceState(key), 0) << key.toStdString();
    EXPECT_FALSE(review->isEraseNowEnabled());
    ASSERT_EQ(review->mainTableViewSelectedRow(), QNEraseData::mainTableViewIndex(QStringLiteral("msg")));
    QSet<QString> chosen;
    for (qint64 row : {0, 2}) {
        auto* cell = dynamic_cast<QNMsgCellView*>(review->messageTableView->viewAtColumn_row(0, row));
        ASSERT_TRUE(cell) << row;
        EXPECT_EQ(cell->labelMsgTitle->text(), first->msg->at(row)->chat_identifier);
        cell->btnMsgCheck->click();
        for (const auto& r : first->msg->at(row)->data)
            chosen.insert(identity(r));
    }
    pump();
    EXPECT_EQ(review->dataSourceState(QStringLiteral("msg")), -1);
    eraseAndClose();
    if (HasFatalFailure())
        return;

    QNBackupDatasRef second = backUpAndSearch();
    ASSERT_TRUE(second && second->msg);
    EXPECT_EQ(second->msg->size(), first->msg->size() - 2);
    const QSet<QString> after = identities(*second);
    // The attachments of the erased messages go with them; every other
    // attachment stays.
    QSet<QString> erasedMessages;
    for (qint64 row : {0, 2})
        for (const auto& r : first->msg->at(row)->data)
            erasedMessages.insert(r->stringValue(QStringLiteral("primaryKey")));
    QSet<QString> attachmentsOfErased;
    for (const auto& g : *first->msgAtt)
        for (const auto& r : g->data)
            if (erasedMessages.contains(r->stringValue(QStringLiteral("message_id"))))
                attachmentsOfErased.insert(identity(r));
    EXPECT_FALSE(attachmentsOfErased.isEmpty());
    expectNoneLeftNoneLost(after - (before - chosen), (before - chosen - attachmentsOfErased) - after);
}

// One conversation of each chat app, ticked in its pane, is gone after the
// restore; every other conversation is whole.
TEST_F(EndToEndErase, TheTickedConversationsOfEachChatAppAreGone) {
    const QStringList apps{"kik", "viber", "line", "whatsapp"};
    QNBackupDatasRef first = backUpAndSearch();
    ASSERT_TRUE(first);
    for (const QString& key : apps) {
        ASSERT_TRUE(first->conversations(key)) << key.toStdString();
        ASSERT_GE(first->conversations(key)->size(), 2) << key.toStdString();
    }
    // A Kik chat without a display name is titled by its user, a Viber
    // contact without names by its number.
    const auto titled = [&](const QString& key, const QRegularExpression& pattern) {
        for (const auto& g : *first->conversations(key))
            if (pattern.match(g->chat_identifier).hasMatch())
                return true;
        return false;
    };
    EXPECT_TRUE(titled("kik", QRegularExpression("^[0-9]+$")));
    EXPECT_TRUE(titled("viber", QRegularExpression("^\\+?[0-9 ()-]+$")));
    const QSet<QString> before = identities(*first);

    openReview(first);
    EXPECT_FALSE(review->isEraseNowEnabled());
    QSet<QString> chosen;
    for (const QString& key : apps) {
        SCOPED_TRACE(key.toStdString());
        review->privateDataTableView->selectRow(QNEraseData::mainTableViewIndex(key));
        pump();
        const qint64 pick = 1;  // not the conversation shown first
        auto* row = dynamic_cast<QNMsgCellView*>(review->messageTableView->viewAtColumn_row(0, pick));
        ASSERT_TRUE(row);
        const auto& group = first->conversations(key)->at(pick);
        EXPECT_EQ(row->labelMsgTitle->text(), group->chat_identifier);
        row->btnMsgCheck->click();
        pump();
        ASSERT_TRUE(group->isSelected);
        for (const auto& r : group->data)
            chosen.insert(identity(r));
    }
    eraseAndClose();

    QNBackupDatasRef second = backUpAndSearch();
    ASSERT_TRUE(second);
    const QSet<QString> after = identities(*second);
    expectNoneLeftNoneLost(after & chosen, (before - chosen) - after);
    for (const QString& key : apps)
        EXPECT_EQ(second->conversations(key)->size(), first->conversations(key)->size() - 1) << key.toStdString();
}

// The same flow over USB: the backend talks to the device emulator serving
// the same folder; the restore's restart comes as an unplug and a plug.
class EndToEndEraseOverUsb : public EndToEndErase {
protected:
    std::shared_ptr<QNPelmaraDelegate> makeFramework() override {
        link = std::make_unique<UsbDeviceLink>(device.root());
        if (!link->isValid())
            return nullptr;
        return link->device();
    }
    void stopFramework() override {
        if (link)
            link->device()->stopWatching();
    }
    void TearDown() override {
        if (link)
            link->emulator().setFault(QNDeviceEmulator::Fault::None);
        EndToEndErase::TearDown();
        link.reset();
    }

    // Ticks conversations 0 and 2 of Messages in their pane, every other note
    // in its pane and the first day of photos in its grid; the ticked
    // records' identities go to `chosen`, the photos' device paths to `files`.
    void tickAcrossKinds(const QNBackupDatas& first, QSet<QString>* chosen, QStringList* files) {
        for (qint64 row = 0; row < 13; ++row)
            review->clickSelectItem(row, false);
        ASSERT_FALSE(review->isEraseNowEnabled());

        review->selectPrivateDataIndexInTableView(QNEraseData::mainTableViewIndex(QStringLiteral("msg")));
        settle();
        for (qint64 row : {0, 2}) {
            auto* cell = dynamic_cast<QNMsgCellView*>(review->messageTableView->viewAtColumn_row(0, row));
            ASSERT_TRUE(cell) << row;
            EXPECT_EQ(cell->labelMsgTitle->text(), first.msg->at(row)->chat_identifier);
            cell->btnMsgCheck->click();
            for (const auto& r : first.msg->at(row)->data)
                chosen->insert(identity(r));
        }

        review->selectPrivateDataIndexInTableView(QNEraseData::mainTableViewIndex(QStringLiteral("nt")));
        settle();
        auto* notes = dynamic_cast<QNFlatListPane*>(review->pane(QStringLiteral("nt")));
        ASSERT_TRUE(notes);
        const int check = notes->tableView()->columnWithIdentifier(QStringLiteral("check"));
        for (qint64 row = 0; row < first.nt->size(); row += 2) {
            notes->tableView()->scrollRowToVisible(row);
            settle();
            auto* box = qobject_cast<platform::CheckBox*>(notes->tableView()->viewAtColumn_row(check, row));
            ASSERT_TRUE(box) << row;
            box->click();
            ASSERT_TRUE(first.nt->at(row)->isSelected()) << row;
            chosen->insert(identity(first.nt->at(row)));
        }

        ASSERT_TRUE(tickFirstPhotoDay());
        for (const auto& r : first.pveo->at(0)->data) {
            chosen->insert(identity(r));
            *files << r->stringValue(QStringLiteral("deviceFilePath"));
        }
        pump();
        EXPECT_TRUE(review->isEraseNowEnabled());
    }

    std::unique_ptr<UsbDeviceLink> link;
};

// The attachments of the given messages and notes: they go with them.
QSet<QString> attachmentsOf(const QNBackupDatas& d, const QSet<QString>& chosen) {
    QSet<QString> out;
    const auto of = [&](const QString& key, const QString& parentKind, const QString& parentField) {
        if (auto groups = d.dateGroups(key))
            for (const auto& g : *groups)
                for (const auto& r : g->data)
                    if (chosen.contains(parentKind + QLatin1Char('/') + r->stringValue(QStringLiteral("storeID")) +
                                        QLatin1Char('/') + r->stringValue(parentField)))
                        out.insert(identity(r));
    };
    of(QStringLiteral("msgAtt"), QStringLiteral("msg"), QStringLiteral("message_id"));
    of(QStringLiteral("ntAtt"), QStringLiteral("nt"), QStringLiteral("noteID"));
    return out;
}

TEST_F(EndToEndEraseOverUsb, TickedRecordsOfSeveralKindsAreGoneAfterTheRestore) {
    QString error;
    ASSERT_TRUE(QNDemoPhotoLibrary::write(device.folder().afcRoot(), QNDemoPhotoLibrary::kDefaultPhotoCount, &error))
        << error.toStdString();
    QNBackupDatasRef first = backUpAndSearch();
    ASSERT_TRUE(first && first->msg && first->nt && first->pveo);
    ASSERT_GE(first->msg->size(), 3);
    ASSERT_GE(first->nt->size(), 2);
    ASSERT_GE(first->pveo->size(), 2);
    const QSet<QString> before = identities(*first);

    openReview(first);
    QSet<QString> chosen;
    QStringList files;
    tickAcrossKinds(*first, &chosen, &files);
    if (HasFatalFailure())
        return;
    DeviceEventRecorder events(link->device().get());
    eraseAndClose();
    if (HasFatalFailure())
        return;
    // The device restarted after taking the edited backup.
    EXPECT_EQ(events.events().mid(0, 3), (QStringList{"dddd", "dwcg", "ddcd"}));
    for (const QString& path : files)
        EXPECT_FALSE(QFileInfo::exists(device.afcFile(path))) << path.toStdString();
    const auto report =
        QNDemoPhotoLibrary::checkConsistency(device.folder().afcRoot(), {QNDemoPhotoLibrary::Case::kOriginalGone});
    EXPECT_TRUE(report.isConsistent()) << report.describe().toStdString();

    QNBackupDatasRef second = backUpAndSearch();
    ASSERT_TRUE(second && second->msg && second->nt);
    EXPECT_EQ(second->msg->size(), first->msg->size() - 2);
    const QSet<QString> after = identities(*second);
    const QSet<QString> expected = before - chosen - attachmentsOf(*first, chosen);
    expectNoneLeftNoneLost(after - expected, expected - after);
}

// How the device fails half-way through a restore.
enum class RestoreFailure { Unplugged, Silent };

class EndToEndEraseOverUsbFailure : public EndToEndEraseOverUsb,
                                    public ::testing::WithParamInterface<RestoreFailure> {};

// A phone pulled out or gone silent half-way through the restore: the
// sheet's usual alert with the device-lost code in bounded time, the review
// without the erased records, and the device's own data untouched.
TEST_P(EndToEndEraseOverUsbFailure, AFailedRestoreAlertsAndLeavesTheDeviceAsItWas) {
    const bool unplug = GetParam() == RestoreFailure::Unplugged;
    QNBackupDatasRef first = backUpAndSearch();
    ASSERT_TRUE(first && first->msg && first->nt);
    openReview(first);
    for (qint64 row = 0; row < 13; ++row)
        review->clickSelectItem(row, false);
    review->clickSelectItem(QNEraseData::mainTableViewIndex(QStringLiteral("nt")), true);
    const qsizetype notes = first->nt->size();
    pump();

    // The device takes a first batch of the backup, then waits: the failure
    // falls inside the restore however fast the machine is.
    link->emulator().setFault(QNDeviceEmulator::Fault::StalledRestore);
    const auto deviceData = snapshotTree(device.folder().domainsRoot());
    TaskRecorder recorder(link->device().get());
    review->slotEraseNow();
    const auto downloading = [&] {
        for (const auto& post : recorder.posts())
            if (post.name == N::kRestoreProgress && post.info.value(N::kRestoreProgressPercent).toInt() > 0)
                return true;
        return false;
    };
    ASSERT_TRUE(pumpUntil(downloading, 30000)) << int(review->state());
    EXPECT_EQ(review->state(), QNEraseData::State::Restoring);
    if (unplug)
        device.setState(false, true);
    const auto failed = std::chrono::steady_clock::now();
    ASSERT_TRUE(pumpUntil([&] { return !alerts.shown.isEmpty(); }, 20000));
    EXPECT_LT(std::chrono::steady_clock::now() - failed, std::chrono::seconds(15));
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown[0].messageText, "Erase");
    EXPECT_EQ(alerts.shown[0].informativeText, QStringLiteral("Error: %1").arg(QNDeviceErrors::kDeviceLost));
    EXPECT_EQ(review->state(), QNEraseData::State::Reviewing);
    pump();
    if (unplug) {
        // The idle sheet goes back on the unplug if the failure came first;
        // otherwise it stays open, reviewing.
        EXPECT_TRUE(reviewCode == 0 || reviewCode == platform::kSheetReturnBack) << reviewCode;
    } else {
        EXPECT_EQ(reviewCode, 0);
        EXPECT_TRUE(pelmara->deviceIsTrusted());
    }
    // The deletions stay in the edited backup: the review no longer lists them.
    EXPECT_TRUE(first->nt->isEmpty()) << notes;
    link->emulator().setFault(QNDeviceEmulator::Fault::None);
    EXPECT_EQ(snapshotTree(device.folder().domainsRoot()), deviceData);
}

INSTANTIATE_TEST_SUITE_P(, EndToEndEraseOverUsbFailure,
                         ::testing::Values(RestoreFailure::Unplugged, RestoreFailure::Silent),
                         [](const ::testing::TestParamInfo<RestoreFailure>& info) {
                             return std::string(info.param == RestoreFailure::Unplugged ? "Unplugged" : "Silent");
                         });

}  // namespace
