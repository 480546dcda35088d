#include "Kestrine/scan/QNRemoveJunk.h"
#include "Kestrine/scan/QNRemoveJunkDetail.h"
#include "Kestrine/shell/QNCommonUtilities.h"
#include "frameworks/QNPelmara/QNSimulatedDevice.h"
#include "platform/core/Dispatch.h"
#include "platform/widgets/SheetCodes.h"
#include "tests/junk/JunkTestSupport.h"
#include "tests/support/FakePelmaraDelegate.h"
#include "tests/support/TempSimulatedDevice.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <thread>

namespace {

using K = QNRemoveJunk;

class RecordingRemoveJunk : public QNRemoveJunk {
public:
    using QNRemoveJunk::QNRemoveJunk;
    void beginPrgItem(const QNPrgItem& item) override {
        log.begins << item;
        QNRemoveJunk::beginPrgItem(item);
    }
    void endPrgItem(const QNPrgItem& item) override {
        log.ends << item;
        QNRemoveJunk::endPrgItem(item);
    }
    ProgressLog log;
};

// The junk of TempSimulatedDevice's fixture, as a scan lists it.
QNJunkCategoryList fixtureJunk() {
    return fiveCategories({
        {QNJunkKeys::kDiagnostics, {{"/JetsamEvent-1.ips", 100}, {"/Retired/old.ips", 200}}},
        {QNJunkKeys::kDownloads, {{"/Downloads/a.partial", 10}, {"/Downloads/sub/b.tmp", 20}}},
        {QNJunkKeys::kUserStorage, {{"/general_storage/c.tmp", 30}}},
    });
}

class RemoveJunkTest : public ::testing::Test {
protected:
    void TearDown() override {
        platform::dispatch::waitForGlobalQueue();
        platform::dispatch::drainMainQueue();
        QNPelmaraDelegate::setDefaultPelmaraDelegate(nullptr);
    }
    std::shared_ptr<RecordingRemoveJunk> open(const QNJunkCategoryList& junk, HostWindow* on = nullptr) {
        HostWindow& h = on ? *on : host;
        auto window = std::make_shared<RecordingRemoveJunk>(junk);
        h.window.beginSheet(window.get(), h.recorder());
        return window;
    }
    // Runs until the window's run has stopped.
    static bool waitIdle(const QNRemoveJunk& w) {
        return waitUntil([&] { return !w.isExportingOrDeleting(); });
    }
    std::shared_ptr<FakePelmaraDelegate> fakeWithFixtureFiles() {
        auto fake = std::make_shared<FakePelmaraDelegate>();
        fake->setCrashReport("/JetsamEvent-1.ips", QByteArray(100, 'j'));
        fake->setCrashReport("/Retired/old.ips", QByteArray(200, 'r'));
        fake->setDeviceFile("/Downloads/a.partial", QByteArray(10, 'a'));
        fake->setDeviceFile("/Downloads/sub/b.tmp", QByteArray(20, 'b'));
        fake->setDeviceFile("/general_storage/c.tmp", QByteArray(30, 'c'));
        QNPelmaraDelegate::setDefaultPelmaraDelegate(fake);
        return fake;
    }
    HostWindow host;
};

TEST_F(RemoveJunkTest, LoadShowsSizesAndTurnsEmptyCategoriesOff) {
    auto w = open(fixtureJunk());
    const QString sizes[] = {QNCommonUtilities::sizeFormat(300), QNCommonUtilities::sizeFormat(30),
                             QNCommonUtilities::sizeFormat(30), QNCommonUtilities::sizeFormat(0),
                             QNCommonUtilities::sizeFormat(0)};
    for (int i = 0; i < K::kCategoryCount; ++i) {
        SCOPED_TRACE(i);
        const auto& c = w->category(i);
        EXPECT_EQ(c.size->text(), sizes[i]);
        const bool filled = i < 3;
        EXPECT_EQ(c.detail->isEnabled(), filled);
        EXPECT_EQ(c.box->state(), filled ? platform::kCheckStateOn : platform::kCheckStateOff);
        EXPECT_EQ(c.box->isEnabled(), filled);
        EXPECT_TRUE(c.title->isHidden());
        EXPECT_FALSE(c.box->text().isEmpty());
        EXPECT_NE(c.box->text(), c.titleKey);  // a real text, not the key
    }
    EXPECT_TRUE(w->btnRemove->isEnabled());

    // Boxes on only for empty categories: Remove is off and starts nothing.
    HostWindow other;
    auto empty = open(fiveCategories({}), &other);
    EXPECT_FALSE(empty->btnRemove->isEnabled());
    empty->slotRemove();
    EXPECT_FALSE(empty->isExportingOrDeleting());
}

TEST_F(RemoveJunkTest, RemovesCategoryByCategoryOnTheSimulatedDevice) {
    TempSimulatedDevice simulated;
    ASSERT_TRUE(simulated.isValid());
    auto device = simulated.makeDevice();
    QNPelmaraDelegate::setDefaultPelmaraDelegate(device);
    const QNJunkCategoryList junk = fixtureJunk();
    auto w = open(junk);

    w->btnRemove->click();
    ASSERT_TRUE(waitIdle(*w));

    // Each category counts from 0 within itself; the first is done before the next begins.
    QStringList begins, ends;
    for (const auto& m : w->log.begins)
        begins << QString("%1 %2/%3").arg(m.fis).arg(m.pri).arg(m.prt);
    for (const auto& m : w->log.ends)
        ends << QString("%1 %2").arg(m.fis, m.iri);
    EXPECT_EQ(begins, (QStringList{"jft_dc 0/2", "jft_dc 1/2", "jft_dd 0/2", "jft_dd 1/2", "jft_ug 0/1"}));
    EXPECT_EQ(ends, (QStringList{"jft_dc 1/2", "jft_dc Succeeded: 2; Total: 2", "jft_dd 1/2",
                                 "jft_dd Succeeded: 2; Total: 2", "jft_ug Succeeded: 1; Total: 1"}));

    // The device lost the files, and the shared lists their entries.
    for (const char* p : {"/Downloads/a.partial", "/Downloads/sub/b.tmp", "/general_storage/c.tmp"})
        EXPECT_FALSE(QFileInfo::exists(simulated.afcFile(p))) << p;
    for (const char* p : {"/JetsamEvent-1.ips", "/Retired/old.ips"})
        EXPECT_FALSE(QFileInfo::exists(simulated.folder().crashRoot() + p)) << p;
    EXPECT_TRUE(QFileInfo::exists(simulated.afcFile("/DCIM/100APPLE/IMG_0001.JPG")));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(junk[i]->jlk->isEmpty());
        EXPECT_EQ(w->junks()[i], junk[i]);
        const auto& c = w->category(i);
        EXPECT_EQ(c.size->text(), QNCommonUtilities::sizeFormat(0));
        EXPECT_EQ(c.bar->value(), 100);
        EXPECT_EQ(c.box->state(), platform::kCheckStateOff);
        EXPECT_TRUE(c.box->isEnabled());
        EXPECT_FALSE(c.detail->isEnabled());
    }
    EXPECT_FALSE(w->btnRemove->isEnabled());
    EXPECT_TRUE(host.codes.isEmpty());  // a run never ends the sheet
}

TEST_F(RemoveJunkTest, APartialFailureIsCountedAndTheFailedFileStaysListedAndChecked) {
    auto fake = fakeWithFixtureFiles();
    fake->failOperation("launchAfcRemoveFilePath", "/Downloads/sub/b.tmp");
    const QNJunkCategoryList junk = fixtureJunk();
    auto w = open(junk);
    w->category(2).box->setState(platform::kCheckStateOff);

    w->btnRemove->click();
    ASSERT_TRUE(waitIdle(*w));

    ASSERT_FALSE(w->log.ends.isEmpty());
    EXPECT_EQ(w->log.ends.last().iri, "Succeeded: 1; Failed: 1");
    EXPECT_EQ(w->log.ends.last().fis, "jft_dd");
    // Diagnostic reports go through the crash-report call, the rest through the file call.
    EXPECT_EQ(fake->callCount("removeCrashFilePath"), 2);
    EXPECT_EQ(fake->callCount("launchAfcRemoveFilePath"), 2);
    EXPECT_EQ(fake->callCount("removeFilePath"), 0);
    EXPECT_TRUE(fake->hasDeviceFile("/Downloads/sub/b.tmp"));
    EXPECT_TRUE(fake->hasDeviceFile("/general_storage/c.tmp"));  // not checked
    ASSERT_EQ(junk[1]->jlk->size(), 1);
    EXPECT_EQ(junk[1]->jlk->first()->srcPath, "/Downloads/sub/b.tmp");
    const auto& downloads = w->category(1);
    EXPECT_EQ(downloads.size->text(), QNCommonUtilities::sizeFormat(20));
    EXPECT_EQ(downloads.box->state(), platform::kCheckStateOn);
    EXPECT_TRUE(downloads.detail->isEnabled());
    EXPECT_TRUE(w->btnRemove->isEnabled());
    // The unchecked category's detail button is off after a run, whatever its size.
    EXPECT_FALSE(w->category(2).detail->isEnabled());
}

TEST_F(RemoveJunkTest, ADoubleClickGivesOneRun) {
    auto fake = fakeWithFixtureFiles();
    auto w = open(fixtureJunk());
    w->btnRemove->click();
    w->btnRemove->click();  // before the worker's start handler has run
    w->slotRemove();
    ASSERT_TRUE(waitIdle(*w));
    platform::dispatch::waitForGlobalQueue();
    platform::dispatch::drainMainQueue();
    EXPECT_EQ(fake->callCount("removeCrashFilePath"), 2);
    EXPECT_EQ(fake->callCount("launchAfcRemoveFilePath"), 3);
    EXPECT_EQ(w->log.begins.size(), 5);
}

// Back and the device going away both cancel a run: the item in hand is
// finished on the device, no end message follows it, and the sheet ends with
// -1001 after the stop handler.
TEST_F(RemoveJunkTest, BackOrDeviceGoneDuringARunClosesAfterTheCurrentItem) {
    const std::function<void(FakePelmaraDelegate&, QNRemoveJunk&)> interrupts[] = {
        [](FakePelmaraDelegate&, QNRemoveJunk& w) { w.btnBack->click(); },
        // "dddd" arrives on a thread of its own.
        [](FakePelmaraDelegate& fake, QNRemoveJunk&) { std::thread([&fake] { fake.postEvent("dddd"); }).join(); },
    };
    for (const auto& interrupt : interrupts) {
        host.codes.clear();
        auto fake = fakeWithFixtureFiles();
        Gate gate;
        fake->setHook("removeCrashFilePath", [&gate](const FakePelmaraDelegate::Call&) { gate.arriveAndWait(); });
        const QNJunkCategoryList junk = fixtureJunk();
        auto w = open(junk);
        w->btnRemove->click();
        ASSERT_TRUE(waitUntil([&] { return gate.hasArrived(); }));
        interrupt(*fake, *w);
        waitUntil([&] { return w->isWillCloseWindow(); }, 2000);
        EXPECT_TRUE(w->isWillCloseWindow());
        EXPECT_TRUE(host.codes.isEmpty());  // still open while the item runs
        gate.open();
        ASSERT_TRUE(waitUntil([&] { return !host.codes.isEmpty(); }));
        EXPECT_EQ(host.codes, QList<int>{platform::kSheetReturnBack});
        EXPECT_EQ(fake->callCount("removeCrashFilePath"), 1);
        EXPECT_EQ(fake->callCount("launchAfcRemoveFilePath"), 0);
        EXPECT_EQ(w->log.begins.size(), 1);
        EXPECT_TRUE(w->log.ends.isEmpty());
        // The opener reads the list without the entry removed so far.
        ASSERT_EQ(junk[0]->jlk->size(), 1);
        EXPECT_EQ(junk[0]->jlk->first()->srcPath, "/Retired/old.ips");
        EXPECT_FALSE(fake->hasCrashReport("/JetsamEvent-1.ips"));
        EXPECT_FALSE(w->isExportingOrDeleting());
        platform::dispatch::waitForGlobalQueue();
        platform::dispatch::drainMainQueue();
    }
}

TEST_F(RemoveJunkTest, DeviceGoneWhileIdleClosesTheCleanerAndItsDetailWindow) {
    auto fake = fakeWithFixtureFiles();
    auto w = open(fixtureJunk());
    w->category(1).detail->click();
    auto detail = w->removeJunkDetail();
    ASSERT_TRUE(detail);
    EXPECT_TRUE(w->hasSheet(detail.get()));
    fake->postEvent("dddd");
    ASSERT_TRUE(waitUntil([&] { return !host.codes.isEmpty(); }));
    EXPECT_EQ(host.codes, QList<int>{platform::kSheetReturnBack});
    EXPECT_FALSE(w->hasSheet(detail.get()));
}

TEST_F(RemoveJunkTest, FilesRemovedInTheDetailWindowRefreshThatCategoryWhenItEnds) {
    auto fake = fakeWithFixtureFiles();
    const QNJunkCategoryList junk = fixtureJunk();
    auto w = open(junk);
    w->category(1).detail->click();
    auto detail = w->removeJunkDetail();
    ASSERT_TRUE(detail);
    ASSERT_EQ(detail->junkList(), junk[1]->jlk);  // the very list
    junk[1]->jlk->first()->si = true;
    detail->slotRemove();
    ASSERT_TRUE(waitUntil([&] { return !detail->isExportingOrDeleting(); }));
    EXPECT_TRUE(detail->isRemovedSuccessfully());
    EXPECT_EQ(w->category(1).size->text(), QNCommonUtilities::sizeFormat(30));  // not yet
    detail->btnBack->click();
    EXPECT_FALSE(w->hasSheet(detail.get()));
    EXPECT_EQ(w->category(1).size->text(), QNCommonUtilities::sizeFormat(20));
    EXPECT_FALSE(fake->hasDeviceFile("/Downloads/a.partial"));
    EXPECT_TRUE(host.codes.isEmpty());
}

}  // namespace
