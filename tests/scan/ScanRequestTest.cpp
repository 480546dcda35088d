#include "Kestrine/scan/QNScanNotifications.h"
#include "Kestrine/scan/QNScanResourceType.h"
#include "platform/core/Dispatch.h"
#include "platform/widgets/SheetCodes.h"
#include "platform/widgets/Window.h"
#include "tests/scan/ScanTestSupport.h"

#include "tests/support/QtGTestPrinters.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

const QStringList kQuick = {QStringLiteral("Apps"), QStringLiteral("LargeFiles"), QStringLiteral("JunkFiles"),
                            QStringLiteral("Photos"), QStringLiteral("TempFiles")};

struct FlagCase {
    const char* what;
    std::optional<QStringList> request;
    bool answer;
    // junk, temp, photos, large, apps, all
    std::array<bool, 6> flags;
};

std::array<bool, 6> flags(const QNScanResourceType& t) {
    return {t.isParseJunkFiles(), t.isParseTempFiles(), t.isParsePhotos(), t.isParseLargeFiles(), t.isParseApps(),
            t.isAllParseRemoteDevice()};
}

TEST(ScanResourceType, RequestsSetTheFlags) {
    const FlagCase cases[] = {
        {"one type", QStringList{"JunkFiles"}, true, {1, 0, 0, 0, 0, 0}},
        {"all five, any order", kQuick, true, {1, 1, 1, 1, 1, 1}},
        {"four", QStringList{"JunkFiles", "TempFiles", "Photos", "LargeFiles"}, true, {1, 1, 1, 1, 0, 0}},
        {"case and strangers ignored", QStringList{"Photos", "photos", "Movies"}, true, {0, 0, 1, 0, 0, 0}},
        {"repeats", QStringList{"Apps", "Apps"}, true, {0, 0, 0, 0, 1, 0}},
        {"none of the five", QStringList{"photos", "JUNKFILES"}, false, {0, 0, 0, 0, 0, 0}},
        {"empty", QStringList{}, false, {0, 0, 0, 0, 0, 0}},
    };
    auto& type = QNScanResourceType::defaultScanResourceType();
    EXPECT_EQ(&type, &QNScanResourceType::defaultScanResourceType());
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(c.what);
        type.parseScanTypeArguments(kQuick);  // a previous scan's flags
        EXPECT_EQ(type.parseScanTypeArguments(*c.request), c.answer);
        EXPECT_EQ(flags(type), c.flags);
    }
    // A null request leaves the flags as they were.
    type.parseScanTypeArguments(QStringList{"Photos"});
    EXPECT_FALSE(type.parseScanTypeArguments(nullptr));
    EXPECT_EQ(flags(type), (std::array<bool, 6>{0, 0, 1, 0, 0, 0}));
}

QStringList pairs(const QStringList& types) {
    QStringList names;
    for (const QString& t : types)
        names << QNScanNotifications::beginName(t) << QNScanNotifications::stopName(t);
    return names;
}

TEST(ScanSheet, RequestsPostTheirBeginAndStopPairsInTheFixedOrder) {
    struct Case {
        const char* what;
        QStringList request;
        QStringList expected;
    };
    const Case cases[] = {
        {"junk", {"JunkFiles"}, pairs({"JunkFiles"})},
        {"temporary files", {"TempFiles"}, pairs({"TempFiles"})},
        {"quick scan in any order", kQuick,
         QStringList{"BeginRemoteDevice"} + pairs(QNScanTypes::kAll) + QStringList{"BeginRemoteStop"}},
        {"four types", {"Apps", "Photos", "JunkFiles", "LargeFiles"}, pairs({"JunkFiles", "Photos", "LargeFiles", "Apps"})},
        {"photos among strangers", {"Photos", "photos", "Movies"}, pairs({"Photos"})},
        {"nothing known", {"photos"}, {}},
        {"empty", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeFrameworks fakes;
        platform::Window window;
        ScanRun run;
        std::optional<int> ended;
        run.sheet = nullptr;
        auto sheet = std::make_shared<QNScanResource>();
        window.beginSheet(sheet.get(), [&](int code) { ended = code; });
        NotificationRecorder recorder(sheet->notificationObject());
        sheet->setScanTypeArguments(c.request);
        sheet->run();
        ASSERT_TRUE(waitUntil([&] { return !sheet->isWorkerRunning(); }));
        waitUntil([] { return false; }, 100);
        QStringList names = recorder.names();
        names.removeAll(QStringLiteral("scanProgessInfo"));
        EXPECT_EQ(names, c.expected);
        EXPECT_EQ(fakes.device->callNames().first(), QStringLiteral("reset"));
        EXPECT_FALSE(sheet->isCanncelled());
        // Nothing on the sheet ends it: the launcher does, or Stop.
        EXPECT_FALSE(ended.has_value());
        EXPECT_TRUE(window.hasSheet(sheet.get()));
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(sheet->scanResultValue().allKeys().isEmpty());
            sheet->clickStopScanning();
            EXPECT_EQ(ended, platform::kSheetReturnBack);
        }
        window.endSheet(sheet.get(), platform::kSheetReturnDone);
    }
}

// Stops the scan from inside a device operation: the worker waits there until
// the main thread has stopped the sheet (by Stop or by the device going away).
TEST(ScanSheet, AStopHalfWayEndsTheSheetAndPostsNothingMore) {
    struct Case {
        const char* what;
        QStringList request;
        QString operation;  // the worker is inside it when the stop comes
        QString path;       // only for this argument ("" any)
        bool byDisconnect;
        QStringList expected;
    };
    const Case cases[] = {
        {"Stop during the photo step of a quick scan", kQuick, "clickCopyRemoteFile", "/PhotoData/Photos.sqlite", false,
         {"BeginRemoteDevice", "BeginJunkFiles", "StopJunkFiles", "BeginTempFiles", "StopTempFiles", "BeginPhotos"}},
        {"dddd during the photo step of a quick scan", kQuick, "clickCopyRemoteFile", "/PhotoData/Photos.sqlite", true,
         {"BeginRemoteDevice", "BeginJunkFiles", "StopJunkFiles", "BeginTempFiles", "StopTempFiles", "BeginPhotos"}},
        {"dddd during the junk step", {"JunkFiles"}, "clickDeviceFileList", "/general_storage", true, {"BeginJunkFiles"}},
        {"Stop during the app step", {"Apps", "JunkFiles"}, "appList", "", false,
         {"BeginJunkFiles", "StopJunkFiles", "BeginApps"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeFrameworks fakes;
        fakes.device->setDeviceFile(QStringLiteral("/PhotoData/Photos.sqlite"), "db");
        fakes.device->setDeviceFile(QStringLiteral("/general_storage/a.tmp"), "a");
        fakes.device->setApp(QStringLiteral("com.example.a"), {{"CFBundleIdentifier", "com.example.a"}});
        platform::Window window;
        std::optional<int> ended;
        auto sheet = std::make_shared<QNScanResource>();
        window.beginSheet(sheet.get(), [&](int code) { ended = code; });
        QNScanResource* raw = sheet.get();
        auto device = fakes.device;
        const bool byDisconnect = c.byDisconnect;
        const QString path = c.path;
        fakes.device->setHook(c.operation, [raw, device, byDisconnect, path](const FakePelmaraDelegate::Call& call) {
            if (!path.isEmpty() && (call.args.isEmpty() || call.args.first().toString() != path))
                return;
            platform::dispatch::mainAsync([raw, device, byDisconnect] {
                if (byDisconnect)
                    device->postEvent(QStringLiteral("dddd"));
                else
                    raw->clickStopScanning();
            });

            for (int i = 0; i < 10000 && !raw->isCanncelled(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        NotificationRecorder recorder(sheet->notificationObject());
        sheet->setScanTypeArguments(c.request);
        sheet->run();
        ASSERT_TRUE(waitUntil([&] { return !sheet->isWorkerRunning(); }));
        waitUntil([] { return false; }, 100);
        QStringList names = recorder.names();
        names.removeAll(QStringLiteral("scanProgessInfo"));
        EXPECT_EQ(names, c.expected);
        EXPECT_TRUE(sheet->isCanncelled());
        EXPECT_EQ(ended, platform::kSheetReturnBack);
        EXPECT_TRUE(fakes.device->isCancelled());
        EXPECT_TRUE(fakes.cleaner->isCancelled()) << "the photo and media-library reading ends too";
        EXPECT_FALSE(sheet->scanResultValue().contains(QStringLiteral("JunkFiles")) && c.request == QStringList{"JunkFiles"});
        fakes.device->setHook(c.operation, {});
    }
}

TEST(ScanSheet, ANewScanWaitsForTheStoppedScansWorkerBeforeItResetsTheDevice) {
    FakeFrameworks fakes;
    fakes.device->setDeviceFile(QStringLiteral("/PhotoData/Photos.sqlite"), "db");
    fakes.device->setDeviceFile(QStringLiteral("/Downloads/a.partial"), "aaaa");
    fakes.cleaner->setPhotos({photoItem(QStringLiteral("/DCIM/100APPLE/IMG_0001.JPG"), QNPhotoItem::kTypeImage,
                                        QStringLiteral("2019-05-04 10:00:00"))});
    fakes.device->setDeviceFile(QStringLiteral("/DCIM/100APPLE/IMG_0001.JPG"), "jpeg");

    std::mutex mutex;
    QStringList events;
    std::atomic<bool> release{false};
    std::atomic<int> copies{0};
    auto first = std::make_shared<QNScanResource>();
    QNScanResource* raw = first.get();
    fakes.device->setHook(QStringLiteral("clickCopyRemoteFile"), [&, raw](const FakePelmaraDelegate::Call& call) {
        if (call.args.first().toString() != QLatin1String("/PhotoData/Photos.sqlite") || copies.fetch_add(1) != 0)
            return;
        // The first scan's worker is held inside its copy until released.
        platform::dispatch::mainAsync([raw] { raw->clickStopScanning(); });
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::lock_guard lock(mutex);
        events << QStringLiteral("first scan's copy ends");
    });
    fakes.device->setHook(QStringLiteral("reset"), [&](const FakePelmaraDelegate::Call&) {
        std::lock_guard lock(mutex);
        events << QStringLiteral("reset");
    });

    first->setScanTypeArguments({QStringLiteral("Photos")});
    first->run();
    ASSERT_TRUE(waitUntil([&] { return first->isCanncelled(); }));

    auto second = std::make_shared<QNScanResource>();
    NotificationRecorder recorder(second->notificationObject());
    second->setScanTypeArguments({QStringLiteral("JunkFiles"), QStringLiteral("Photos")});
    second->run();
    waitUntil([] { return false; }, 200);
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(events, QStringList{QStringLiteral("reset")});  // only the first scan's own
    }
    release.store(true);
    ASSERT_TRUE(waitUntil([&] { return !first->isWorkerRunning() && !second->isWorkerRunning(); }));
    waitUntil([] { return false; }, 100);
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(events, (QStringList{"reset", "first scan's copy ends", "reset"}));
    }
    QStringList names = recorder.names();
    names.removeAll(QStringLiteral("scanProgessInfo"));
    EXPECT_EQ(names, pairs({"JunkFiles", "Photos"}));
    EXPECT_FALSE(second->isCanncelled());
    EXPECT_FALSE(fakes.device->isCancelled());
    const QNScanResult result = second->scanResultValue();
    ASSERT_TRUE(result.junkFiles);
    EXPECT_EQ(result.junkFiles->at(1)->jlk->size(), 1);
    ASSERT_TRUE(result.photos);
    EXPECT_EQ(result.photos->size(), 1);
    EXPECT_TRUE(first->scanResultValue().allKeys().isEmpty());
    fakes.device->setHook(QStringLiteral("clickCopyRemoteFile"), {});
    fakes.device->setHook(QStringLiteral("reset"), {});
}

TEST(ScanSheet, ProgressTextsReachTheDetailLineOnTheMainThread) {
    FakeFrameworks fakes;
    fakes.device->setDeviceFile(QStringLiteral("/Downloads/a.partial"), "a");
    auto sheet = std::make_shared<QNScanResource>();
    sheet->window();
    QStringList shown;
    NotificationRecorder recorder(sheet->notificationObject(), [&](const QString& name) {
        if (name.startsWith(QLatin1String("Stop")))
            shown << sheet->mLabelFoundItems->stringValue();
    });
    sheet->setScanTypeArguments({QStringLiteral("JunkFiles"), QStringLiteral("Apps")});
    sheet->run();
    ASSERT_TRUE(waitUntil([&] { return !sheet->isWorkerRunning(); }));
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(shown.value(0), QStringLiteral("iTunes Sync-failed Files ..."));
    EXPECT_EQ(sheet->mScanProgressIndicator->maximum(), 0);  // animating
    EXPECT_EQ(sheet->mLabelAnalyzNow->stringValue(), QStringLiteral("Scanning your device…"));
    EXPECT_EQ(sheet->mBtnStop->title(), QStringLiteral("Stop"));
}

}  // namespace
