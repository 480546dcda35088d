#include "Kestrine/shell/QNRingProgressBarView.h"
#include "Kestrine/shell/Vellory.h"
#include "SheetsTestSupport.h"
#include "platform/core/Localization.h"
#include "platform/widgets/Button.h"
#include "platform/widgets/Label.h"
#include "platform/widgets/SheetCodes.h"
#include "tests/support/FakePelmaraDelegate.h"
#include "tests/support/ShowsWholeText.h"
#include "tests/support/TempSimulatedDevice.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace sheets_test;

namespace {

constexpr quint64 GiB = 1024ull * 1024 * 1024;

QVariantMap info(std::optional<quint64> disk, std::optional<quint64> system, std::optional<quint64> available,
                 const QString& name = {}, const QString& marketing = {}) {
    QVariantMap m;
    if (disk)
        m.insert(QStringLiteral("TotalDiskCapacity"), *disk);
    if (system)
        m.insert(QStringLiteral("TotalSystemCapacity"), *system);
    if (available)
        m.insert(QStringLiteral("AmountDataAvailable"), *available);
    if (!name.isNull())
        m.insert(QStringLiteral("DeviceName"), name);
    if (!marketing.isNull())
        m.insert(QStringLiteral("MarketingName"), marketing);
    return m;
}

QString words(const char* key) {
    return platform::localizedString(QString::fromLatin1(key));
}

// Records how each confirmation sheet ended.
class RecordingVellory : public Vellory {
public:
    void warningBeforeDeletePanelDidEnd(int code) override {
        panelCodes << code;
        Vellory::warningBeforeDeletePanelDidEnd(code);
    }
    QList<int> panelCodes;
};

class VelloryTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake = std::make_shared<FakePelmaraDelegate>();
        QNPelmaraDelegate::setDefaultPelmaraDelegate(fake);
    }
    void TearDown() override {
        sheet.reset();
        pump();
        QNPelmaraDelegate::setDefaultPelmaraDelegate(nullptr);
    }

    void open() {
        sheet = std::make_shared<RecordingVellory>();
        sheet->window();
        host.window.beginSheet(sheet.get(), host.recorder());
    }

    // Erase pressed, the word typed and confirmed.
    void confirmErase() {
        QTest::mouseClick(sheet->btnErase, Qt::LeftButton);
        ASSERT_TRUE(sheet->warningBeforeDeletePanel);
        EXPECT_EQ(sheet->state(), Vellory::State::Confirming);
        auto* panel = sheet->warningBeforeDeletePanel.get();
        QTest::keyClicks(panel->mTxtInput, words("delete.confirm.placeholder").toLower());
        QTest::mouseClick(panel->mBtnOK, Qt::LeftButton);
        pump();
    }

    std::shared_ptr<FakePelmaraDelegate> fake;
    HostWindow host;
    GuardRecorder guards;
    std::shared_ptr<RecordingVellory> sheet;
};

}  // namespace

TEST_F(VelloryTest, StorageFromDeviceInformation) {
    struct Case {
        QVariantMap info;
        QString total, used, free, device;
        int ring;
    };
    const Case cases[] = {
        {info(60 * GiB, 4 * GiB, 16 * GiB, QStringLiteral("Anna"), QStringLiteral("iPhone 13")), "64GB", "48GB", "16GB",
         "Anna(iPhone 13)", 75},
        {info({}, {}, {}), "0B", "0B", "0B", "", 0},
        {info(10 * GiB, 0, 0, QStringLiteral("Anna"), QString("")), "10GB", "10GB", "0B", "Anna", 100},
        {info(10 * GiB, 0, 0, QString(""), QStringLiteral("iPad")), "10GB", "10GB", "0B", "(iPad)", 100},
        // More free space than capacity: nothing used, never a wrapped huge number.
        {info(1 * GiB, 0, 2 * GiB), "1GB", "0B", "2GB", "", 0},
        // 99.9 % used reads 99 (truncated).
        {info(1000 * GiB, 0, 1 * GiB), "1000GB", "999GB", "1GB", "", 99},
    };
    for (const auto& c : cases) {
        fake->setDeviceInfo(c.info);
        auto s = std::make_shared<Vellory>();
        s->window();
        const QString label = c.device.toStdString().empty() ? QString() : c.device;
        EXPECT_EQ(s->mLabelTotal->stringValue(), c.total + " " + words("total.text"));
        EXPECT_EQ(s->mLabelUsed->stringValue(), c.used + " " + words("used.text"));
        EXPECT_EQ(s->mLabelFree->stringValue(), c.free + " " + words("free.text"));
        EXPECT_EQ(s->mLabelDeviceInfo->stringValue(), label);
        EXPECT_EQ(s->mRingProgressBar->progress(), c.ring);
    }
}

// A long device name is shown whole under the ring: it wraps onto a second line.
TEST_F(VelloryTest, ALongDeviceNameIsShownWhole) {
    const QString names[] = {QStringLiteral("Anna"), QStringLiteral("Alexandra's work iPhone for the office"),
                             QStringLiteral("Büro-iPhone von Maximilian Mustermann")};
    host.window.show();
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        fake->setDeviceInfo(info(60 * GiB, 4 * GiB, 16 * GiB, name, QStringLiteral("iPhone 13 Pro Max")));
        open();
        pump();
        EXPECT_EQ(sheet->mLabelDeviceInfo->stringValue(), name + "(iPhone 13 Pro Max)");
        EXPECT_TRUE(showsWholeText(*sheet->mLabelDeviceInfo));
        sheet->closeWindow();
        pump();
    }
}

// The ring starts at 0 when it enters a window; shown as a sheet it must still
// read the device's share.
TEST_F(VelloryTest, RingKeepsTheShareOnceShown) {
    fake->setDeviceInfo(info(60 * GiB, 4 * GiB, 16 * GiB));
    host.window.show();
    open();
    pump();
    ASSERT_TRUE(sheet->mRingProgressBar->isVisible());
    EXPECT_EQ(sheet->mRingProgressBar->progress(), 75);
}

TEST_F(VelloryTest, ViewsShowTheirTexts) {
    open();
    const QString table = QStringLiteral("EraseAllData");
    EXPECT_EQ(sheet->txtEraseAllData->stringValue(), platform::localizedString("eraseAllData.title", table));
    EXPECT_EQ(sheet->btnErase->title(), platform::localizedString("erase.title", table));
    EXPECT_EQ(sheet->btnClose->title(), words("back.title"));
    EXPECT_EQ(sheet->btnDone->title(), words("done.title"));
    EXPECT_EQ(sheet->contentView(), sheet->mainView.data());
    // The advice carries a clickable link to the help page.
    EXPECT_TRUE(sheet->disableFindiPhone->linksClickable());
    QStringList links;
    const platform::AttributedString advice = sheet->disableFindiPhone->attributedStringValue();
    for (const auto& run : advice.runs())
        if (run.attributes.link)
            links << *run.attributes.link;
    EXPECT_EQ(links, QStringList{platform::localizedString(QStringLiteral("url.disableFindMyIphone"),
                                                           QStringLiteral("profile"))});
}

TEST_F(VelloryTest, DisconnectBeforeEraseClosesWithDone) {
    open();
    postDeviceEvent(QStringLiteral("dddd"));
    pump();
    EXPECT_EQ(host.codes, QList<int>{platform::kSheetReturnDone});
    EXPECT_EQ(fake->callCount(QStringLiteral("doErase")), 0);
}

TEST_F(VelloryTest, CancelledConfirmationErasesNothing) {
    open();
    QTest::mouseClick(sheet->btnErase, Qt::LeftButton);
    QTest::mouseClick(sheet->warningBeforeDeletePanel->mBtnCancel, Qt::LeftButton);
    pump();
    EXPECT_EQ(sheet->panelCodes, QList<int>{platform::kSheetReturnBack});
    EXPECT_EQ(sheet->state(), Vellory::State::Idle);
    EXPECT_EQ(fake->callCount(QStringLiteral("doErase")), 0);
    EXPECT_TRUE(guards.posts().isEmpty());
    EXPECT_TRUE(host.codes.isEmpty());
}

TEST_F(VelloryTest, DisconnectWhileConfirmingEndsBoth) {
    open();
    QTest::mouseClick(sheet->btnErase, Qt::LeftButton);
    postDeviceEvent(QStringLiteral("dddd"));
    pump();
    EXPECT_EQ(sheet->panelCodes, QList<int>{platform::kSheetReturnBack});
    EXPECT_EQ(host.codes, QList<int>{platform::kSheetReturnDone});
    EXPECT_FALSE(sheet->hasSheet(sheet->warningBeforeDeletePanel.get()));
    EXPECT_EQ(fake->callCount(QStringLiteral("doErase")), 0);
}

// Keys typed as a user would: Return on the sheet opens the confirmation, whose
// text field has the focus; there Return and Escape act on the confirmation only.
TEST_F(VelloryTest, KeysInTheConfirmationSheet) {
    struct Case {
        const char* what;
        QString typed;
        Qt::Key key;
        int erases;
        QList<int> panelCodes;
        bool stillConfirming;
    };
    const QString word = words("delete.confirm.placeholder");
    const Case cases[] = {
        {"word and Return", word.toLower(), Qt::Key_Return, 1, {platform::kSheetReturnDone}, false},
        {"word and keypad Enter", word, Qt::Key_Enter, 1, {platform::kSheetReturnDone}, false},
        {"wrong word and Return", word.left(word.size() - 1), Qt::Key_Return, 0, {}, true},
        {"word and Escape", word, Qt::Key_Escape, 0, {platform::kSheetReturnBack}, false},
    };
    host.window.show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int erasesBefore = fake->callCount(QStringLiteral("doErase"));
        host.codes.clear();
        open();
        pump();
        QWidget* focus = host.window.focusWidget();
        ASSERT_EQ(focus, sheet->window());
        QTest::keyClick(focus, Qt::Key_Return);  // the Erase button's key
        ASSERT_TRUE(sheet->warningBeforeDeletePanel);
        QNWarningBeforeDeletePanel* panel = sheet->warningBeforeDeletePanel.get();
        ASSERT_EQ(sheet->state(), Vellory::State::Confirming);
        // Typing starts in the word field at once.
        ASSERT_EQ(host.window.focusWidget(), panel->mTxtInput.data());
        QTest::keyClicks(host.window.focusWidget(), c.typed);
        QTest::keyClick(host.window.focusWidget(), c.key);
        pump();
        EXPECT_EQ(fake->callCount(QStringLiteral("doErase")) - erasesBefore, c.erases);
        EXPECT_EQ(sheet->panelCodes, c.panelCodes);
        EXPECT_EQ(sheet->hasSheet(panel), c.stillConfirming);
        if (c.stillConfirming) {
            EXPECT_EQ(panel->mTxtInput->text(), c.typed) << "the typed word is kept";
            EXPECT_EQ(host.window.focusWidget(), panel->mTxtInput.data());
        }
        if (c.erases == 0 && !c.stillConfirming) {
            // Cancelled: the keys belong to the erase-all sheet again.
            EXPECT_EQ(sheet->state(), Vellory::State::Idle);
            EXPECT_EQ(host.window.focusWidget(), sheet->window());
        } else {
            // Return again: the covered Erase button never takes it, so no
            // fresh confirmation replaces this one or follows the erase.
            QTest::keyClick(host.window.focusWidget(), Qt::Key_Return);
            pump();
            EXPECT_EQ(fake->callCount(QStringLiteral("doErase")) - erasesBefore, c.erases);
            EXPECT_EQ(sheet->panelCodes, c.panelCodes);
            EXPECT_EQ(sheet->state(), c.erases ? Vellory::State::Erasing : Vellory::State::Confirming);
            EXPECT_EQ(sheet->hasSheet(panel), c.stillConfirming);
        }
        EXPECT_TRUE(host.codes.isEmpty()) << "the erase-all sheet itself stays up";
        EXPECT_TRUE(host.window.hasSheet(sheet.get()));
        host.window.endSheet(sheet.get(), platform::kSheetReturnBack);
        sheet.reset();
        pump();
    }
}

TEST_F(VelloryTest, EraseWaitDoneWithGuardsInOrder) {
    open();
    confirmErase();
    EXPECT_EQ(fake->callCount(QStringLiteral("doErase")), 1);
    EXPECT_EQ(sheet->state(), Vellory::State::Erasing);
    EXPECT_FALSE(sheet->btnErase->isEnabled());
    EXPECT_EQ(guards.posts(), (QStringList{"frdc", "frdd"}));

    postDeviceEvent(QStringLiteral("dddd"));
    pump();
    EXPECT_EQ(sheet->state(), Vellory::State::Waiting);
    EXPECT_EQ(sheet->contentView(), sheet->nextProcess.data());
    EXPECT_TRUE(sheet->isAnimating(sheet->nextProcessImg));
    EXPECT_TRUE(sheet->isProgressRunning());
    postDeviceEvent(QStringLiteral("dddd"));  // a further drop-off keeps waiting
    pump();
    EXPECT_EQ(sheet->state(), Vellory::State::Waiting);
    EXPECT_TRUE(host.codes.isEmpty());

    postDeviceEvent(QStringLiteral("ddcd"));
    pump();
    EXPECT_EQ(sheet->state(), Vellory::State::Done);
    EXPECT_EQ(sheet->contentView(), sheet->eraseThoroughly.data());
    EXPECT_FALSE(sheet->isAnimating(sheet->nextProcessImg));
    EXPECT_TRUE(sheet->isAnimating(sheet->doneImgView));
    EXPECT_FALSE(sheet->isProgressRunning());
    EXPECT_FALSE(sheet->isErasing);
    EXPECT_EQ(guards.posts(), (QStringList{"frdc", "frdd", "ardd"}));

    postDeviceEvent(QStringLiteral("ddcd"));  // nothing more happens
    pump();
    QTest::mouseClick(sheet->btnDone, Qt::LeftButton);
    EXPECT_EQ(host.codes, QList<int>{platform::kSheetReturnDone});
    EXPECT_EQ(guards.posts(), (QStringList{"frdc", "frdd", "ardd", "ardc", "ardd"}));
}

TEST_F(VelloryTest, ConnectedBeforeAnyDropGoesStraightToDone) {
    open();
    confirmErase();
    postDeviceEvent(QStringLiteral("ddcd"));
    pump();
    EXPECT_EQ(sheet->state(), Vellory::State::Done);
}

TEST_F(VelloryTest, FailedEraseRequestReturnsToIdle) {
    fake->setEraseThrows(true);
    open();
    confirmErase();
    EXPECT_EQ(sheet->state(), Vellory::State::Idle);
    EXPECT_TRUE(sheet->btnErase->isEnabled());
    EXPECT_EQ(guards.posts(), (QStringList{"frdc", "frdd", "ardd", "ardc"}));
    // The user may try again.
    fake->setEraseThrows(false);
    guards.clear();
    confirmErase();
    EXPECT_EQ(fake->callCount(QStringLiteral("doErase")), 2);
    EXPECT_EQ(sheet->state(), Vellory::State::Erasing);
}

// Leaving the sheet while its guards are raised lowers them at once, not only
// when the controller is finally released.
TEST_F(VelloryTest, LeavingInAnyStateLowersItsGuards) {
    struct Case {
        const char* what;
        int dropOffs;      // "dddd" after the erase request
        bool comeBack;     // then "ddcd"
        QStringList lowered;
    };
    const Case cases[] = {
        {"erasing", 0, false, {"ardd", "ardc"}},
        {"waiting", 1, false, {"ardd", "ardc"}},
        {"done", 1, true, {"ardc"}},  // "ardd" was posted when the device came back
    };
    for (const auto& c : cases) {
        host.codes.clear();
        open();
        confirmErase();
        for (int i = 0; i < c.dropOffs; ++i)
            postDeviceEvent(QStringLiteral("dddd"));
        if (c.comeBack)
            postDeviceEvent(QStringLiteral("ddcd"));
        pump();
        guards.clear();
        sheet->closeWindow();  // Back, or the toolbar switching away
        EXPECT_EQ(host.codes, QList<int>{platform::kSheetReturnDone}) << c.what;
        EXPECT_EQ(guards.posts(), c.lowered) << c.what;
        EXPECT_FALSE(sheet->raisedForbidDisconnected());
        EXPECT_FALSE(sheet->raisedForbidConnected());
        guards.clear();
        sheet.reset();
        pump();
        EXPECT_EQ(guards.posts(), (QStringList{"ardd", "ardc"})) << "released: " << c.what;
    }
}

TEST_F(VelloryTest, ReleasedInAnyStatePostsBothGuards) {
    sheet = std::make_shared<RecordingVellory>();
    sheet.reset();
    EXPECT_EQ(guards.posts(), (QStringList{"ardd", "ardc"}));
}

// The whole erase on the simulated device: it drops off, comes back empty.
TEST(VelloryOnSimulatedDevice, ErasesTheDeviceAndFollowsItsRestart) {
    TempSimulatedDevice fixture;
    ASSERT_TRUE(fixture.isValid());
    auto device = fixture.makeDevice();
    QNPelmaraDelegate::setDefaultPelmaraDelegate(device);
    QStringList events;
    auto& centre = platform::NotificationCenter::defaultCenter();
    std::mutex mutex;
    std::vector<platform::Observation> watch;
    for (const QString& name : {QStringLiteral("ddcd"), QStringLiteral("dddd")})
        watch.push_back(centre.addObserver(name, nullptr, [&](const platform::Notification& n) {
            std::lock_guard lock(mutex);
            events << n.name();
        }));
    device->applicationDidFinishLaunching();
    ASSERT_TRUE(pumpUntil([&] { std::lock_guard l(mutex); return events.contains("ddcd"); }));
    ASSERT_TRUE(QFileInfo::exists(fixture.afcFile(QStringLiteral("/DCIM/100APPLE/IMG_0001.JPG"))));
    ASSERT_FALSE(device->appList().isEmpty());

    GuardRecorder guards;
    HostWindow host;
    {
        std::lock_guard l(mutex);
        events.clear();
    }
    auto sheet = std::make_shared<Vellory>();
    sheet->window();
    EXPECT_EQ(sheet->mRingProgressBar->progress(), 75);  // 64 GB, 16 GB free
    host.window.beginSheet(sheet.get(), host.recorder());

    QTest::mouseClick(sheet->btnErase, Qt::LeftButton);
    auto* panel = sheet->warningBeforeDeletePanel.get();
    ASSERT_TRUE(panel);
    EXPECT_FALSE(panel->mBtnOK->isEnabled());
    QTest::keyClicks(panel->mTxtInput, words("delete.confirm.placeholder"));
    QTest::mouseClick(panel->mBtnOK, Qt::LeftButton);

    ASSERT_TRUE(pumpUntil([&] { return sheet->state() == Vellory::State::Waiting || sheet->state() == Vellory::State::Done; }));
    ASSERT_TRUE(pumpUntil([&] { return sheet->state() == Vellory::State::Done; }));
    {
        std::lock_guard l(mutex);
        EXPECT_EQ(events, (QStringList{"dddd", "ddcd"}));
    }
    EXPECT_EQ(guards.posts(), (QStringList{"frdc", "frdd", "ardd"}));
    EXPECT_TRUE(host.codes.isEmpty());

    // The content is really gone.
    EXPECT_FALSE(QFileInfo::exists(fixture.afcFile(QStringLiteral("/DCIM/100APPLE/IMG_0001.JPG"))));
    EXPECT_FALSE(QFileInfo::exists(fixture.afcFile(QStringLiteral("/Downloads/a.partial"))));
    EXPECT_TRUE(device->appList().isEmpty());
    EXPECT_TRUE(device->crashReports().isEmpty());

    QTest::mouseClick(sheet->btnDone, Qt::LeftButton);
    EXPECT_EQ(host.codes, QList<int>{platform::kSheetReturnDone});
    EXPECT_EQ(guards.posts(), (QStringList{"frdc", "frdd", "ardd", "ardc", "ardd"}));

    sheet.reset();
    device->stopWatching();
    QNPelmaraDelegate::setDefaultPelmaraDelegate(nullptr);
    pump();
}
