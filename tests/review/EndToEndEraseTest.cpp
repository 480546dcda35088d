/*
 * Runs a whole erase on a simulated device: back up and search, erase a chosen part of the finds,
 * then back up and search again and compare both results as sets of identity strings. The first
 * search result is handed to the review sheet, and what is selected there is expected to be absent
 * from the second. The fixture installs the device, the cleaner and the alert presenter as shared
 * defaults, so they must be in place before a sheet opens. The long steps finish asynchronously,
 * so the code pumps the main loop until a flag or state reports the end.
 */
#include "Kestrine/interfaces/QNPelmaraNotifications.h"
#include "Kestrine/privatedata/QNBackupEncryptionKeeper.h"
#include "Kestrine/privatedata/QNBackupRunGate.h"
#include "Kestrine/privatedata/QNEraseData.h"
#include "Kestrine/privatedata/QNPrepardEraseData.h"
#include "PrivateDataTestSupport.h"
#include "frameworks/QNBackupCleaner/QNSqliteBackupCleaner.h"
#include "platform/widgets/Button.h"
#include "platform/widgets/SheetCodes.h"
#include "platform/widgets/Window.h"
#include "tests/support/TempSimulatedDevice.h"
#include "tools/QNDemoPrivateData.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace privatedata_test;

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

class EndToEndErase : public ::testing::Test {
protected:
    void SetUp() override {
        // Both objects are shared across the process, so state left by an earlier test would
        // otherwise carry over.
        QNBackupEncryptionKeeper::shared().reset();
        QNBackupRunGate::shared().reset();
        ASSERT_TRUE(device.isValid());
        QNDemoPrivateData::Options options;
        options.messages = 40;
        options.conversations = 4;
        QString error;
        ASSERT_TRUE(QNDemoPrivateData::writeDomains(device.folder().domainsRoot(), options, &error))
            << error.toStdString();
        sim = device.makeDevice();
        QNPelmaraDelegate::setDefaultPelmaraDelegate(sim);
        QNBackupCleaner::setDefaultBackupCleaner(std::make_shared<QNSqliteBackupCleaner>());
        sim->applicationDidFinishLaunching();
        ASSERT_TRUE(pumpUntil([this] { return sim->deviceIsTrusted() && !sim->deviceUIID().isEmpty(); }, 10000));
        window.resize(900, 600);
    }
    void TearDown() override {
        // Background work has to end before the sheets are released; the pump then delivers what
        // it queued for the main loop while they still exist.
        platform::dispatch::waitForGlobalQueue();
        pump();
        review.reset();
        backup.reset();
        pump();
        sim->stopWatching();
        QNPelmaraDelegate::setDefaultPelmaraDelegate(nullptr);
        QNBackupCleaner::setDefaultBackupCleaner(nullptr);
        QNBackupEncryptionKeeper::shared().reset();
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
        // EXPECT is used here because the fatal ASSERT macros need a function returning void; the
        // caller checks the returned pointer instead.
        EXPECT_TRUE(pumpUntil([&] { return ended; }, 60000));
        EXPECT_EQ(code, platform::kSheetReturnContinue);
        return backup->backupDatas();
    }

    TempSimulatedDevice device;
    std::shared_ptr<QNSimulatedDevice> sim;
    platform::Window window;
    // Installed as the shared presenter by its constructor. It is declared before the sheets, so
    // it is destroyed after them.
    ScriptedAlerts alerts;
    std::shared_ptr<QNPrepardEraseData> backup;
    std::shared_ptr<QNEraseData> review;
};

TEST_F(EndToEndErase, TheSelectedRecordsAreGoneAfterTheRestore) {
    QNBackupDatasRef first = backUpAndSearch();
    ASSERT_TRUE(first && first->msg && first->cal_rmder && first->chis && first->shis && first->nt);
    // Two records are the least that leave both an erased and a kept one when every other record
    // is selected below.
    ASSERT_GE(first->cal_rmder->size(), 2);
    ASSERT_GE(first->chis->size(), 2);
    ASSERT_GE(first->shis->size(), 2);
    ASSERT_GE(first->nt->size(), 2);
    const QSet<QString> before = identities(*first);

    // The sheet gets the same result object, so selecting records through "first" below also sets
    // the sheet's selection.
    review = QNEraseData::initWithIsDelFiles(false, first);
    int code = 0;
    window.beginSheet(review.get(), [&](int c) { code = c; });
    pump();
    // Conversations come selected from the search: start from nothing.
    for (qint64 row = 0; row < 13; ++row)
        review->clickSelectItem(row, false);
    // Every message through its row; a part of each flat list in its pane.
    review->clickSelectItem(QNEraseData::mainTableViewIndex(QStringLiteral("msg")), true);
    QSet<QString> chosen;
    for (const auto& g : *first->msg)
        for (const auto& r : g->data)
            chosen.insert(identity(r));
    for (const QString& key : {QStringLiteral("cal_rmder"), QStringLiteral("chis"), QStringLiteral("shis"),
                              QStringLiteral("nt")}) {
        const auto list = first->records(key);
        // Takes the even indexes: of five records, 0, 2 and 4 are chosen while 1 and 3 must
        // survive.
        for (int i = 0; i < list->size(); i += 2) {
            list->at(i)->setIsSelected(true);
            chosen.insert(identity(list->at(i)));
        }
    }
    pump();
    ASSERT_TRUE(review->isEraseNowEnabled());
    review->slotEraseNow();
    ASSERT_TRUE(pumpUntil([&] { return review->state() == QNEraseData::State::Done; }, 60000))
        << int(review->state()) << " alerts " << alerts.shown.size();
    // Password prompts are recorded in this list too, so an empty list means that neither a prompt
    // nor a plain alert came up.
    EXPECT_TRUE(alerts.shown.isEmpty());
    review->btnDone->click();
    EXPECT_EQ(code, platform::kSheetReturnDone);
    pump();
    review.reset();
    backup.reset();
    pump();

    QNBackupDatasRef second = backUpAndSearch();
    ASSERT_TRUE(second);
    const QSet<QString> after = identities(*second);
    // With before {a, b, c} and chosen {a}, {b, c} is expected. If after is {a, b}, then a is
    // reported as still there and c as gone too.
    const QSet<QString> expected = before - chosen;
    QStringList unexpected = (after - expected).values();
    // Attachments go with the message or note that held them.
    QStringList missing;
    for (const QString& id : expected - after)
        if (!id.startsWith(QLatin1String("msgAtt/")) && !id.startsWith(QLatin1String("ntAtt/")))
            missing << id;
    // QSet has no defined order, so sorting keeps the failure text stable between runs.
    unexpected.sort();
    missing.sort();
    EXPECT_TRUE(unexpected.isEmpty()) << "still there: " << unexpected.join(", ").toStdString();
    EXPECT_TRUE(missing.isEmpty()) << "gone too: " << missing.join(", ").toStdString();
    EXPECT_FALSE(second->hasData(QStringLiteral("msg")));
}

}  // namespace
