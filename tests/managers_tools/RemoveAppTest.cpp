/*
 * Exercises the QNRemoveApp sheet against a fake device delegate: how it prepares the app list,
 * how the check boxes steer the Remove button, and how a run, a refusal, a Back or a lost device
 * ends. The fixture installs the fake as the default delegate, open() registers the apps and shows
 * the sheet in a host window, and host.codes records how it closed. Removal happens on a worker,
 * so tests wait for isRunningRemove to turn false or for a close code before they read results.
 */
#include "Kestrine/managers/QNRemoveApp.h"
#include "Kestrine/interfaces/QNPelmaraNotifications.h"
#include "Kestrine/shell/QNCommonUtilities.h"
#include "platform/core/Dispatch.h"
#include "platform/core/NotificationCenter.h"
#include "platform/widgets/SheetCodes.h"
#include "tests/managers_tools/ManagersTestSupport.h"
#include "tests/support/FakePelmaraDelegate.h"
#include "tests/support/QtGTestPrinters.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// A size given as nullopt leaves its key out of the entry, which is not the same as storing zero;
// the test of the prepared list uses both forms.
QNAppEntry app(const QString& id, const QString& name, std::optional<qint64> staticBytes,
               std::optional<qint64> dynamicBytes) {
    QNAppEntry e{{QStringLiteral("CFBundleIdentifier"), id},
                 {QStringLiteral("CFBundleName"), name},
                 {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.0")}};
    if (staticBytes)
        e.insert(QStringLiteral("StaticDiskUsage"), *staticBytes);
    if (dynamicBytes)
        e.insert(QStringLiteral("DynamicDiskUsage"), *dynamicBytes);
    return e;
}

QStringList ids(const QNAppEntryList& list) {
    QStringList out;
    for (const auto& e : list)
        out << e.value(QStringLiteral("CFBundleIdentifier")).toString();
    return out;
}

class RemoveAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake = std::make_shared<FakePelmaraDelegate>();
        QNPelmaraDelegate::setDefaultPelmaraDelegate(fake);
    }
    // Queued work may still use the default delegate, so both queues are emptied first and only
    // then is the fake taken away.
    void TearDown() override {
        platform::dispatch::waitForGlobalQueue();
        platform::dispatch::drainMainQueue();
        QNPelmaraDelegate::setDefaultPelmaraDelegate(nullptr);
    }
    // beginSheet gets only a raw pointer, so the test should hold the returned shared pointer for
    // as long as it uses the sheet.
    std::shared_ptr<QNRemoveApp> open(const QNAppEntryList& apps) {
        for (const auto& e : apps)
            fake->setApp(e.value(QStringLiteral("CFBundleIdentifier")).toString(), e);
        auto w = std::make_shared<QNRemoveApp>(apps);
        host.window.beginSheet(w.get(), host.recorder());
        return w;
    }
    // Rows follow the sorted list and not the order handed in: with three(), row 0 is com.big and
    // row 1 is com.mid. A failed ASSERT here leaves this helper but not the test that called it.
    static void check(QNRemoveApp& w, qint64 row) {
        auto* box = qobject_cast<platform::CheckBox*>(w.mAppTableView->viewAtColumn_row(0, row));
        ASSERT_NE(box, nullptr);
        box->click();
    }
    // Three apps of 3000, 2000 and 1000 bytes, handed smallest first.
    static QNAppEntryList three() {
        // com.big has less static usage than com.mid, 1000 against 2000, and leads only through
        // its dynamic part: 1000 + 2000 = 3000. A sort on the static figure alone would therefore
        // give a wrong order and be caught.
        return {app("com.small", "Small", 600, 400), app("com.big", "Big", 1000, 2000),
                app("com.mid", "Mid", 2000, std::nullopt)};
    }
    std::shared_ptr<FakePelmaraDelegate> fake;
    HostWindow host;
};

TEST_F(RemoveAppTest, PreparedListIsLargestFirstUncheckedWithDiskUsage) {
    auto w = open({app("a", "A", 10, 5), app("b", "B", std::nullopt, std::nullopt), app("c", "C", 100, std::nullopt)});
    ASSERT_EQ(ids(w->appList()), (QStringList{"c", "a", "b"}));
    // In sorted order: c has 100 and no dynamic figure, a has 10 + 5 = 15, and b has neither
    // figure and counts as 0.
    const quint64 usage[] = {100, 15, 0};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(w->appList().at(i).value(QNRemoveApp::kDiskUsage).toULongLong(), usage[i]);
        EXPECT_FALSE(w->appList().at(i).value(QNRemoveApp::kRmAppItem).toBool());
    }
    // Row 2 is b, the app without any usage figure; its cell must show the text for zero bytes and
    // not stay blank.
    auto* size = qobject_cast<platform::Label*>(w->mAppTableView->viewAtColumn_row(3, 2));
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->stringValue(), QNCommonUtilities::sizeFormat(0));
    EXPECT_FALSE(w->btnRemove->isEnabled());
    EXPECT_TRUE(w->checkBoxAll->isEnabled());
}

TEST_F(RemoveAppTest, EmptyListHasNothingToDo) {
    auto w = open({});
    EXPECT_EQ(w->mAppTableView->numberOfRows(), 0);
    EXPECT_FALSE(w->checkBoxAll->isEnabled());
    EXPECT_EQ(w->checkBoxAll->state(), platform::kCheckStateOff);
    EXPECT_FALSE(w->btnRemove->isEnabled());
    EXPECT_TRUE(w->appList().isEmpty());
}

TEST_F(RemoveAppTest, ListHandedBackIsPreparedAgain) {
    auto first = open(three());
    first->slotCheckBoxAll(first->checkBoxAll);  // box is off: everything unchecked
    first->checkBoxAll->setState(platform::kCheckStateOn);
    first->slotCheckBoxAll(first->checkBoxAll);
    // This list carries check marks from the first sheet and, after the next line, a false usage
    // of 1 byte. The second sheet must replace both, working the usage out again as 1000 + 2000 =
    // 3000.
    QNAppEntryList handedBack = first->appList();
    handedBack[0].insert(QNRemoveApp::kDiskUsage, QVariant::fromValue<quint64>(1));
    auto second = open(handedBack);
    for (const auto& e : second->appList())
        EXPECT_FALSE(e.value(QNRemoveApp::kRmAppItem).toBool());
    EXPECT_EQ(second->appList().at(0).value(QNRemoveApp::kDiskUsage).toULongLong(), 3000u);
}

TEST_F(RemoveAppTest, CheckAllAndRowBoxesDriveRemove) {
    auto w = open(three());
    // One checked row of three is enough to enable Remove, but the check-all box stays off until
    // all rows are checked.
    check(*w, 1);
    EXPECT_TRUE(w->btnRemove->isEnabled());
    EXPECT_EQ(w->checkBoxAll->state(), platform::kCheckStateOff);
    w->checkBoxAll->click();
    for (const auto& e : w->appList())
        EXPECT_TRUE(e.value(QNRemoveApp::kRmAppItem).toBool());
    auto* box = qobject_cast<platform::CheckBox*>(w->mAppTableView->viewAtColumn_row(0, 2));
    EXPECT_EQ(box->state(), platform::kCheckStateOn);
    w->checkBoxAll->click();
    EXPECT_FALSE(w->btnRemove->isEnabled());
}

TEST_F(RemoveAppTest, UninstallsCheckedLargestFirstAndReportsTheRefusal) {
    auto w = open(three());
    // The refused app is the middle one in the order, so the attempt on com.small after it shows
    // that a failure does not stop the run.
    fake->failOperation(QStringLiteral("uninstallApp"), QStringLiteral("com.mid"));
    w->checkBoxAll->click();
    w->clickRemove();
    w->clickRemove();  // a second click during the run does nothing
    ASSERT_TRUE(waitUntil([&] { return !w->isRunningRemove(); }));
    QStringList attempted;
    for (const auto& call : fake->callsOf(QStringLiteral("uninstallApp")))
        attempted << call.args.value(0).toString();
    EXPECT_EQ(attempted, (QStringList{"com.big", "com.mid", "com.small"}));
    // The refused app stays, still checked; the others are gone.
    ASSERT_EQ(ids(w->appList()), QStringList{"com.mid"});
    EXPECT_TRUE(w->appList().at(0).value(QNRemoveApp::kRmAppItem).toBool());
    EXPECT_EQ(w->labelDelResult->stringValue(), QStringLiteral("Succeeded:2 Failed:1"));
    // Progress follows attempts and not successes, so a run with a refusal still ends at 100.
    EXPECT_EQ(w->delPrgIndicator->value(), 100);
    EXPECT_TRUE(w->btnRemove->isEnabled());
    // A run that reaches its end leaves the sheet open, so that the user can read the result or
    // try again.
    EXPECT_TRUE(host.codes.isEmpty());
}

TEST_F(RemoveAppTest, AllUninstalledEmptiesTheList) {
    auto w = open(three());
    w->checkBoxAll->click();
    w->clickRemove();
    ASSERT_TRUE(waitUntil([&] { return !w->isRunningRemove(); }));
    EXPECT_TRUE(w->appList().isEmpty());
    EXPECT_EQ(w->mAppTableView->numberOfRows(), 0);
    EXPECT_EQ(w->labelDelResult->stringValue(), QStringLiteral("Uninstalled successfully!"));
    // With the last app gone, the boxes and the button must look as they do in a sheet opened with
    // no apps.
    EXPECT_FALSE(w->checkBoxAll->isEnabled());
    EXPECT_EQ(w->checkBoxAll->state(), platform::kCheckStateOff);
    EXPECT_FALSE(w->btnRemove->isEnabled());
}

TEST_F(RemoveAppTest, EntryWithoutIdentifierCountsAsFailed) {
    auto w = open({app("com.big", "Big", 900, 0), app(QString(), "Nameless", 10, 0)});
    w->checkBoxAll->click();
    w->clickRemove();
    ASSERT_TRUE(waitUntil([&] { return !w->isRunningRemove(); }));
    // com.big sorts first with 900 bytes and is uninstalled. The nameless entry fails without a
    // call to the device and is the one left in the list.
    EXPECT_EQ(fake->callCount(QStringLiteral("uninstallApp")), 1);
    EXPECT_EQ(w->appList().size(), 1);
    // The last entry has no identifier, so no end message carried the summary.
    EXPECT_EQ(w->labelDelResult->stringValue(), QStringLiteral("Remove: Big"));
}

TEST_F(RemoveAppTest, BackBeforeTheLoopStartsUninstallsNothingAfterTheSheetCloses) {
    auto w = open(three());
    // The test thread sets closed while the hook may read it on a worker, hence the atomics.
    std::atomic<bool> closed{false};
    std::atomic<int> afterClose{0};
    fake->setHook(QStringLiteral("uninstallApp"), [&](const FakePelmaraDelegate::Call&) {
        if (closed.load())
            ++afterClose;
    });
    w->checkBoxAll->click();
    {
        // The worker starts only after the Back.
        HeldWorkers held;
        ASSERT_TRUE(held.allHeld());
        w->clickRemove();
        w->clickBack();  // the run is already claimed, so this cancels it
        EXPECT_TRUE(w->isCancelled());
        EXPECT_TRUE(host.codes.isEmpty());  // closes once the worker is done
    }
    // The held workers were let go at the end of the block above. The queued run can now start,
    // find itself cancelled and let the sheet close.
    ASSERT_TRUE(waitUntil([&] { return !host.codes.isEmpty(); }));
    closed = true;
    EXPECT_EQ(host.codes, QList<int>{platform::kSheetReturnBack});
    // A closed sheet does not prove that the queue is idle; after this wait the zero counts are
    // final.
    platform::dispatch::waitForGlobalQueue();
    EXPECT_EQ(afterClose.load(), 0);
    EXPECT_EQ(fake->callCount(QStringLiteral("uninstallApp")), 0);
    EXPECT_EQ(w->appList().size(), 3);
}

TEST_F(RemoveAppTest, BackDuringTheLoopFinishesTheAppInHandThenCloses) {
    auto w = open(three());
    Gate gate;
    // Stops the worker inside the second uninstall, so that the Back falls at a known point:
    // com.big is done, com.mid is in hand and com.small has not begun.
    fake->setHook(QStringLiteral("uninstallApp"), [&](const FakePelmaraDelegate::Call& call) {
        if (call.args.value(0).toString() == QLatin1String("com.mid"))
            gate.arriveAndWait();
    });
    w->checkBoxAll->click();
    w->clickRemove();
    ASSERT_TRUE(waitUntil([&] { return gate.hasArrived(); }));
    w->clickBack();
    // The sheet must stay open while the worker is still inside an uninstall; it may close only
    // after the gate opens.
    EXPECT_TRUE(host.codes.isEmpty());
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return !host.codes.isEmpty(); }));
    EXPECT_EQ(host.codes, QList<int>{platform::kSheetReturnBack});
    EXPECT_EQ(fake->callCount(QStringLiteral("uninstallApp")), 2);  // the third is not attempted
    EXPECT_EQ(ids(w->appList()), QStringList{"com.small"});
    // Two of three apps are finished: 2 * 100 / 3 is 66 in whole numbers.
    EXPECT_EQ(w->delPrgIndicator->value(), 66);  // the second app's end message arrived
    EXPECT_EQ(w->labelDelResult->stringValue(), QStringLiteral("Remove: Mid"));  // no summary
}

TEST_F(RemoveAppTest, DeviceGoneWhileIdleClosesAtOnce) {
    auto w = open(three());
    platform::NotificationCenter::defaultCenter().post(QNPelmaraNotifications::kDeviceDisconnected);
    // No run is under way, so there is no worker to wait for, and the lost device closes the sheet
    // with the same code as a Back.
    ASSERT_TRUE(waitUntil([&] { return !host.codes.isEmpty(); }));
    EXPECT_EQ(host.codes, QList<int>{platform::kSheetReturnBack});
    EXPECT_EQ(fake->callCount(QStringLiteral("uninstallApp")), 0);
}

}  // namespace
