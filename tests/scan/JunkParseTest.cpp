/*
 * Runs the junk-file step of a scan against a small simulated device, the generated demo device,
 * an empty one, a fake one that is stopped midway and no device at all. A completed step gives
 * five categories in a fixed order, each with a key and a list of files, even when all the lists
 * are empty. A step that was stopped, or had no device, stores no result at all, and the tests
 * keep these two outcomes apart. The device is a process-wide default that has to be set before
 * the scan. The stop test drives the scan object itself because it must act while the worker is
 * running.
 */
#include "Kestrine/scan/QNScanNotifications.h"
#include "frameworks/QNPelmara/QNSimulatedDevice.h"
#include "platform/core/Dispatch.h"
#include "tests/scan/ScanTestSupport.h"
#include "tests/support/TempSimulatedDevice.h"
#include "tools/QNDemoDevice.h"

#include <QTemporaryDir>

#include "tests/support/QtGTestPrinters.h"

#include <gtest/gtest.h>

namespace {

using Listing = QList<QPair<QString, qint64>>;

// Reduces the entries to path and size, which compare and sort as plain pairs.
Listing listing(const QNJunkCategory& category) {
    Listing out;
    for (const auto& entry : *category.jlk)
        out.append({entry->srcPath, entry->st_size});
    return out;
}

// In the order the step returns them. The index also picks the matching row of expected files.
const QStringList kKeys = {"jft_dc", "jft_dd", "jft_ug", "jft_ipc", "jft_isf"};

TEST(JunkStep, ListsTheFiveCategoriesOfASimulatedDevice) {
    TempSimulatedDevice simulated;
    ASSERT_TRUE(simulated.isValid());
    simulated.addAfcFile(QStringLiteral("/PhotoData/Mutations/DCIM/100APPLE/IMG_0002/Adjustments/a.plist"), "12345");
    simulated.addAfcFile(QStringLiteral("/iTunes_Control/Sync/Media/a.partial"), "123");
    // A file in the camera folder that belongs to no category. The exact comparison below would
    // fail if it were listed.
    simulated.addAfcFile(QStringLiteral("/DCIM/100APPLE/not-junk.JPG"), "1");
    QNPelmaraDelegate::setDefaultPelmaraDelegate(simulated.makeDevice());
    freshScratchRoot();

    const ScanRun run = runScan({QStringLiteral("JunkFiles")});
    const QNScanResult result = run.sheet->scanResultValue();
    ASSERT_TRUE(result.junkFiles);
    ASSERT_EQ(result.junkFiles->size(), 5);
    QStringList keys;
    for (const auto& category : *result.junkFiles)
        keys << category->jtk;
    EXPECT_EQ(keys, kKeys);
    // The first three rows are the fixture's own content, the last two are the files added above:
    // "12345" gives size 5 and "123" gives size 3.
    const Listing expected[] = {
        {{"/JetsamEvent-1.ips", 100}, {"/Retired/old.ips", 200}},
        {{"/Downloads/a.partial", 10}, {"/Downloads/sub/b.tmp", 20}},
        {{"/general_storage/c.tmp", 30}},
        {{"/PhotoData/Mutations/DCIM/100APPLE/IMG_0002/Adjustments/a.plist", 5}},
        {{"/iTunes_Control/Sync/Media/a.partial", 3}},
    };
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(kKeys[i].toStdString());
        Listing got = listing(*result.junkFiles->at(i));
        // The order inside a category is not part of what is checked. Pairs sort by path first,
        // and the expected rows are written in that order.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected[i]);
        for (const auto& entry : *result.junkFiles->at(i)->jlk)
            EXPECT_FALSE(entry->si.has_value());
    }
    // The launcher counts the categories, not the files in them.
    EXPECT_EQ(run.sheet->scanResultListCount(QStringLiteral("JunkFiles")), 5);
    QNPelmaraDelegate::setDefaultPelmaraDelegate(nullptr);
}

TEST(JunkStep, TheDemoDeviceHasJunkInEveryCategoryWithNamesRepeatedAcrossFolders) {
    QTemporaryDir dir;
    QString error;
    ASSERT_TRUE(QNDemoDevice::generate(dir.filePath("device"), {}, &error)) << error.toStdString();
    QNPelmaraDelegate::setDefaultPelmaraDelegate(std::make_shared<QNSimulatedDevice>(dir.filePath("device")));

    const ScanRun run = runScan({QStringLiteral("JunkFiles")});
    const QNScanResult result = run.sheet->scanResultValue();
    ASSERT_TRUE(result.junkFiles);
    QList<qsizetype> sizes;
    QMap<QString, int> byName;
    for (const auto& category : *result.junkFiles) {
        sizes << category->jlk->size();
        for (const auto& entry : *category->jlk) {
            EXPECT_GT(entry->st_size, 0);
            // Counts by the last part of the path, so files of one name in different folders add
            // up.
            ++byName[entry->srcPath.section(QLatin1Char('/'), -1)];
        }
    }
    // In category order, 20 files in all.
    EXPECT_EQ(sizes, (QList<qsizetype>{6, 4, 4, 3, 3}));
    // All four must survive as separate entries. A list keyed by file name would keep just one of
    // them.
    EXPECT_EQ(byName.value("cache.tmp"), 4);
    EXPECT_EQ(byName.value("FullSizeRender.jpg"), 2);
    EXPECT_EQ(byName.value("JetsamEvent-2026-11-30-221503.ips"), 2);
    QNPelmaraDelegate::setDefaultPelmaraDelegate(nullptr);
}

TEST(JunkStep, AnEmptyDeviceGivesFiveEmptyCategories) {
    TempSimulatedDevice::Fixture bare;
    // The device is valid but has none of the files that the default fixture brings.
    bare.content = false;
    TempSimulatedDevice simulated(bare);
    ASSERT_TRUE(simulated.isValid());
    QNPelmaraDelegate::setDefaultPelmaraDelegate(simulated.makeDevice());

    const ScanRun run = runScan({QStringLiteral("JunkFiles")});
    const QNScanResult result = run.sheet->scanResultValue();
    // Nothing found still counts as a result: the list is present, with five empty categories in
    // it.
    ASSERT_TRUE(result.junkFiles);
    ASSERT_EQ(result.junkFiles->size(), 5);
    for (const auto& category : *result.junkFiles)
        EXPECT_TRUE(category->jlk->isEmpty());
    // Five empty categories still make a list the launcher opens the cleaner with.
    EXPECT_EQ(run.sheet->scanResultListCount(QStringLiteral("JunkFiles")), 5);
    QNPelmaraDelegate::setDefaultPelmaraDelegate(nullptr);
}

TEST(JunkStep, AStopDuringTheThirdCategoryStoresNothing) {
    FakeFrameworks fakes;
    fakes.device->setDeviceFile(QStringLiteral("/Downloads/a"), "a");
    fakes.device->setDeviceFile(QStringLiteral("/general_storage/b"), "b");
    std::shared_ptr<QNScanResource> sheet = std::make_shared<QNScanResource>();
    QNScanResource* raw = sheet.get();
    // Runs inside the device call that lists a folder, which is how the stop is made to land in
    // the middle of a chosen category. It captures a plain pointer, so the sheet must outlive the
    // scan and the hook is removed at the end.
    fakes.device->setHook(QStringLiteral("clickDeviceFileList"), [raw](const FakePelmaraDelegate::Call& call) {
        if (call.args.first().toString() != QLatin1String("/general_storage"))
            return;
        // The stop is posted to the main thread, and the listing is then held back until the scan
        // sees itself cancelled. Returning earlier could let the step finish first. The wait is
        // bounded at 10000 sleeps of a millisecond, at least ten seconds.
        platform::dispatch::mainAsync([raw] { raw->clickStopScanning(); });
        for (int i = 0; i < 10000 && !raw->isCanncelled(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    sheet->setScanTypeArguments({QStringLiteral("JunkFiles")});
    sheet->run();
    // The result and the recorded calls are read only once the worker has ended.
    ASSERT_TRUE(waitUntil([&] { return !sheet->isWorkerRunning(); }));
    // The categories gathered before the stop are thrown away too; a partial list is not stored.
    EXPECT_FALSE(sheet->scanResultValue().junkFiles.has_value());
    // The later folders were never listed.
    QStringList folders;
    for (const auto& call : fakes.device->callsOf(QStringLiteral("clickDeviceFileList")))
        folders << call.args.first().toString();
    EXPECT_EQ(folders, (QStringList{"/Downloads", "/general_storage"}));
    fakes.device->setHook(QStringLiteral("clickDeviceFileList"), {});
}

TEST(JunkStep, WithoutADeviceFrameworkTheScanStillPostsButStoresNothing) {
    QNPelmaraDelegate::setDefaultPelmaraDelegate(nullptr);
    const ScanRun run = runScan({QStringLiteral("JunkFiles"), QStringLiteral("Photos"), QStringLiteral("Apps")});
    // Each type asked for still gets its begin and stop notice, in the order of the request, so an
    // observer that waits for a stop is not left hanging.
    EXPECT_EQ(run.notifications, (QStringList{"BeginJunkFiles", "StopJunkFiles", "BeginPhotos", "StopPhotos",
                                              "BeginApps", "StopApps"}));
    // No key at all, unlike the empty device, which gives a list of five.
    EXPECT_TRUE(run.sheet->scanResultValue().allKeys().isEmpty());
}

}  // namespace
