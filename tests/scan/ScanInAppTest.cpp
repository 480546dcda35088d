#include "Kestrine/scan/QNAppEntry.h"
#include "Kestrine/scan/QNDeviceFileRecord.h"
#include "Kestrine/scan/QNScanNotifications.h"
#include "Kestrine/scan/QNScanResourceType.h"
#include "Kestrine/shell/AppDelegateToolbar.h"
#include "frameworks/QNBackupCleaner/QNSqliteBackupCleaner.h"
#include "frameworks/QNBackupCleaner/QNSqliteDatabase.h"
#include "frameworks/QNPelmara/QNSimulatedDevice.h"
#include "platform/core/Dispatch.h"
#include "platform/widgets/Window.h"
#include "tests/scan/ScanTestSupport.h"
#include "tests/support/LaunchedApp.h"
#include "tests/support/TempSimulatedDevice.h"
#include "tests/support/UsbDeviceLink.h"
#include "tools/QNDemoDevice.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include "tests/support/QtGTestPrinters.h"

#include <gtest/gtest.h>

namespace {

// A window the launcher opens with a list; it records what it was given.
class RecordedSheet : public platform::WindowController, public QNFeatureSheet {
public:
    explicit RecordedSheet(QVariant list) : list(std::move(list)) {}
    platform::WindowController* sheetWindowController() override { return this; }
    QWidget* loadWindow() override { return new QWidget; }
    QVariant list;
};

// For its life, the real scan sheet is registered with the launcher and the
// windows a scan's end opens are RecordedSheets, kept in `opened`.
struct RecordedLauncher {
    RecordedLauncher() : saved(QNFeatureSheetFactories::shared()) {
        QNScanResource::registerWithLauncher();
        auto& f = QNFeatureSheetFactories::shared();
        const auto recorder = [this](const char* kind) {
            return [this, kind](const QVariant& list) -> std::shared_ptr<QNFeatureSheet> {
                auto sheet = std::make_shared<RecordedSheet>(list);
                opened.append({QString::fromLatin1(kind), sheet});
                return sheet;
            };
        };
        f.makeRemoveJunk = recorder("junk");
        f.makeRemovePhotos = recorder("photos");
        f.makeRemoveLargeFiles = recorder("large");
        f.makeRemoveApp = recorder("apps");
        f.makeRemoveQuickScan = recorder("quick");
    }
    ~RecordedLauncher() { QNFeatureSheetFactories::shared() = saved; }
    RecordedLauncher(const RecordedLauncher&) = delete;
    RecordedLauncher& operator=(const RecordedLauncher&) = delete;

    QNFeatureSheetFactories saved;
    QList<QPair<QString, std::shared_ptr<RecordedSheet>>> opened;
};

// The application on a simulated device, with the real scan sheet.
class ScanInApp : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(simulated.isValid());
        simulated.addAfcFile("/PhotoData/Photos.sqlite", "db");
        simulated.addAfcFile("/PhotoData/Thumbnails/V2/DCIM/100APPLE/IMG_0001.JPG/5005.JPG", "thumb");
        simulated.addAfcFile("/iTunes_Control/Sync/Media/c.tmp", "cc");
        image = photoItem("/DCIM/100APPLE/IMG_0001.JPG", QNPhotoItem::kTypeImage, "2019-05-04 10:00:00");
        video = photoItem("/DCIM/100APPLE/IMG_0002.MOV", QNPhotoItem::kTypeVideo, "2019-05-04 10:01:00");
        cleaner->setPhotos({image, video});
        QNBackupCleaner::setDefaultBackupCleaner(cleaner);
        freshScratchRoot();


        launched = std::make_unique<LaunchedApp>(makeFramework());
        app = launched->app.get();
        ASSERT_TRUE(waitUntil([&] { return app->deviceDidConnected(); }, 10000));
    }
    void TearDown() override {
        launched.reset();
        platform::dispatch::waitForGlobalQueue();
        platform::dispatch::drainMainQueue();
        device.reset();
        QNBackupCleaner::setDefaultBackupCleaner(nullptr);
    }
    virtual std::shared_ptr<QNPelmaraDelegate> makeFramework() {
        device = simulated.makeDevice();
        return device;
    }
    void eachHomeButtonScansAndOpensItsWindowWithTheRealList();
    void unpluggingStopsTheScan();
    std::shared_ptr<QNScanResource> scanSheet() {
        return std::dynamic_pointer_cast<QNScanResource>(app->toolbarHalf().mScanResource);
    }
    bool waitOpened(int n) {
        return waitUntil([&] { return opened.size() >= n; }, 20000);
    }

    TempSimulatedDevice simulated;
    std::shared_ptr<QNSimulatedDevice> device;
    std::shared_ptr<FakeBackupCleaner> cleaner = std::make_shared<FakeBackupCleaner>();
    std::shared_ptr<QNPhotoItem> image, video;
    RecordedLauncher launcher;
    QList<QPair<QString, std::shared_ptr<RecordedSheet>>>& opened = launcher.opened;
    std::unique_ptr<LaunchedApp> launched;
    AppDelegate* app = nullptr;
};

// The same application over USB: the backend talks to the device emulator
// serving the same folder.
class ScanInAppOverUsb : public ScanInApp {
protected:
    std::shared_ptr<QNPelmaraDelegate> makeFramework() override {
        link = std::make_unique<UsbDeviceLink>(simulated.root());
        return link->device();
    }
    void TearDown() override {
        ScanInApp::TearDown();
        link.reset();
    }
    std::unique_ptr<UsbDeviceLink> link;
};

TEST_F(ScanInApp, EachHomeButtonScansAndOpensItsWindowWithTheRealList) {
    eachHomeButtonScansAndOpensItsWindowWithTheRealList();
}

TEST_F(ScanInAppOverUsb, EachHomeButtonScansAndOpensItsWindowWithTheRealList) {
    eachHomeButtonScansAndOpensItsWindowWithTheRealList();
}

void ScanInApp::eachHomeButtonScansAndOpensItsWindowWithTheRealList() {
    struct Case {
        QPointer<platform::Button> AppDelegate::*button;
        QString kind;
    };
    const Case cases[] = {
        {&AppDelegate::btnJunk, "junk"},
        {&AppDelegate::btnPhotos, "photos"},
        {&AppDelegate::btnLarge, "large"},
        {&AppDelegate::btnApps, "apps"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind.toStdString());
        opened.clear();
        QTest::mouseClick((app->*c.button).data(), Qt::LeftButton);
        auto sheet = scanSheet();
        ASSERT_TRUE(sheet);
        EXPECT_TRUE(launched->window->hasSheet(sheet.get()));
        ASSERT_TRUE(waitOpened(1));
        EXPECT_EQ(opened.first().first, c.kind);
        // The scan sheet was ended before its window opened.
        EXPECT_FALSE(launched->window->hasSheet(sheet.get()));
        const QVariant list = opened.first().second->list;
        if (c.kind == "junk") {
            const auto junk = list.value<QNJunkCategoryList>();
            ASSERT_EQ(junk.size(), 5);
            EXPECT_EQ(junk[0]->jlk->size(), 2);  // the two crash reports
            EXPECT_EQ(junk[1]->jlk->size(), 2);
            EXPECT_EQ(junk[4]->jlk->first()->srcPath, "/iTunes_Control/Sync/Media/c.tmp");
            // The very lists of the scan result.
            EXPECT_EQ(junk[4]->jlk, sheet->scanResultValue().junkFiles->at(4)->jlk);
        } else if (c.kind == "photos") {
            const auto groups = list.value<QNPhotoGroupList>();
            ASSERT_EQ(groups.size(), 1);
            EXPECT_EQ(groups[0]->title(), "2019-05-04");
            EXPECT_EQ(groups[0]->itemAtIndex(0).as<QNPhotoItem>(), image);
        } else if (c.kind == "large") {
            const auto large = list.value<QNLargeFileList>();
            ASSERT_EQ(large.size(), 1);
            EXPECT_EQ(std::get<std::shared_ptr<QNPhotoItem>>(large[0]), video);
        } else {
            const auto apps = list.value<QNAppEntryList>();
            ASSERT_EQ(apps.size(), 2);
            QStringList ids;
            for (const auto& entry : apps) {
                ids << entry.value("CFBundleIdentifier").toString();
                EXPECT_FALSE(entry.value("appIcon").value<QImage>().isNull());
            }
            ids.sort();
            EXPECT_EQ(ids, (QStringList{"com.example.alpha", "com.example.beta"}));
        }
        launched->window->endSheet(opened.first().second.get(), platform::kSheetReturnBack);
    }
}

TEST_F(ScanInApp, QuickScanOpensOnlyTheSummaryWithTheWholeResult) {
    QTest::mouseClick(app->btnQuickScan.data(), Qt::LeftButton);
    ASSERT_TRUE(waitOpened(1));
    waitUntil([] { return false; }, 200);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().first, "quick");
    const auto result = opened.first().second->list.value<QNScanResult>();
    EXPECT_EQ(result.allKeys(), (QStringList{"JunkFiles", "Photos", "LargeFiles", "Apps"}));
    EXPECT_TRUE(QNScanResourceType::defaultScanResourceType().isAllParseRemoteDevice());
}

TEST_F(ScanInApp, AStoppedScanIsFollowedByANormalOneAndLeavesUploadsAlone) {
    QTest::mouseClick(app->btnQuickScan.data(), Qt::LeftButton);
    auto first = scanSheet();
    ASSERT_TRUE(first);
    first->window();
    QTest::mouseClick(first->mBtnStop.data(), Qt::LeftButton);
    EXPECT_TRUE(first->isCanncelled());
    EXPECT_FALSE(launched->window->hasSheet(first.get()));
    ASSERT_TRUE(waitUntil([&] { return !first->isWorkerRunning(); }));
    waitUntil([] { return false; }, 200);
    EXPECT_TRUE(opened.isEmpty());

    // Uploads and uninstalls are not failed by the raised cancel flag.
    QTemporaryDir dir;
    const QString local = dir.filePath("up.bin");
    QFile f(local);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("uploaded");
    f.close();
    EXPECT_TRUE(device->clickCopyLocal2RemoteFile(local, "/Downloads/up.bin"));
    EXPECT_TRUE(device->uninstallApp("com.example.beta"));

    QTest::mouseClick(app->btnJunk.data(), Qt::LeftButton);
    ASSERT_NE(scanSheet(), first);
    ASSERT_TRUE(waitOpened(1));
    EXPECT_EQ(opened.first().first, "junk");
    const auto junk = opened.first().second->list.value<QNJunkCategoryList>();
    ASSERT_EQ(junk.size(), 5);
    EXPECT_EQ(junk[1]->jlk->size(), 3);  // with the upload
}

TEST_F(ScanInApp, UnpluggingStopsTheScan) { unpluggingStopsTheScan(); }

// A phone pulled out mid-scan: the link's loss ends the scan as an unplug does.
TEST_F(ScanInAppOverUsb, UnpluggingStopsTheScan) { unpluggingStopsTheScan(); }

void ScanInApp::unpluggingStopsTheScan() {
    QTest::mouseClick(app->btnQuickScan.data(), Qt::LeftButton);
    auto sheet = scanSheet();
    ASSERT_TRUE(sheet);
    simulated.setState(/*attached=*/false, /*trusted=*/true);
    ASSERT_TRUE(waitUntil([&] { return sheet->isCanncelled(); }, 10000));
    EXPECT_FALSE(launched->window->hasSheet(sheet.get()));
    ASSERT_TRUE(waitUntil([&] { return !sheet->isWorkerRunning(); }));
    waitUntil([] { return false; }, 200);
    EXPECT_TRUE(opened.isEmpty());
}

// ---- The generated demo device, with the real backup cleaner ----

using Listing = QSet<QPair<QString, qint64>>;

// Files below `root` as device paths below `prefix`, with their sizes.
Listing filesBelow(const QString& root, const QString& prefix) {
    Listing out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        out.insert({prefix + "/" + QDir(root).relativeFilePath(it.filePath()), it.fileInfo().size()});
    }
    return out;
}

Listing listing(const QNJunkCategory& category) {
    Listing out;
    for (const auto& entry : *category.jlk)
        out.insert({entry->srcPath, entry->st_size});
    return out;
}

// What the demo device holds, read from its folder, not through the scan.
struct DeviceContent {
    QList<Listing> junk;           // the five categories, in order
    QSet<QString> images, videos;  // device paths of the photo library's rows
    QSet<QString> mediaAndBooks;   // media files and PDF books
    QSet<QString> apps;            // bundle identifiers

    static DeviceContent read(const QString& folder) {
        DeviceContent c;
        const QNDeviceFolder device(folder);
        const QString afc = device.afcRoot();
        c.junk = {filesBelow(device.crashRoot(), ""), filesBelow(afc + "/Downloads", "/Downloads"),
                  filesBelow(afc + "/general_storage", "/general_storage"),
                  filesBelow(afc + "/PhotoData/Mutations/DCIM", "/PhotoData/Mutations/DCIM"),
                  filesBelow(afc + "/iTunes_Control/Sync/Media", "/iTunes_Control/Sync/Media")};
        // The library with its -wal, read from a copy.
        QTemporaryDir copy;
        const QString db = copy.filePath("Photos.sqlite");
        QFile::copy(afc + "/PhotoData/Photos.sqlite", db);
        QFile::copy(afc + "/PhotoData/Photos.sqlite-wal", db + "-wal");
        QNSqliteDatabase library;
        if (library.open(db, QNSqliteDatabase::Mode::ReadOnly)) {
            auto rows = library.prepare("SELECT ZDIRECTORY, ZFILENAME, ZKIND FROM ZASSET");
            while (rows.step())
                (rows.int64(2) == 1 ? c.videos : c.images).insert("/" + rows.text(0) + "/" + rows.text(1));
        }
        for (const auto& [path, size] : filesBelow(afc + "/iTunes_Control/Music", "/iTunes_Control/Music"))
            c.mediaAndBooks.insert(path);
        for (const auto& [path, size] : filesBelow(afc + "/Books", "/Books"))
            if (path.endsWith(".pdf"))
                c.mediaAndBooks.insert(path);
        for (const QJsonValue& app : device.readDevice().value_or(QJsonObject()).value(QNDeviceKeys::kApps).toArray())
            c.apps.insert(app.toObject().value("CFBundleIdentifier").toString());
        return c;
    }
};

// What a scan found, in the same terms.
struct Found {
    QList<Listing> junk;
    QSet<QString> images, videos, mediaAndBooks, apps;
    int imageItems = 0;  // counts duplicates, which the sets would hide
    int largeItems = 0;

    static Found from(const QNScanResult& r) {
        Found f;
        if (r.junkFiles)
            for (const auto& category : *r.junkFiles)
                f.junk << listing(*category);
        if (r.photos)
            for (const auto& group : *r.photos)
                for (const auto& entry : group->mDataSource()) {
                    f.images.insert(entry.as<QNPhotoItem>()->deviceFilePath());
                    ++f.imageItems;
                }
        if (r.largeFiles)
            for (const auto& large : *r.largeFiles) {
                ++f.largeItems;
                if (const auto* video = std::get_if<std::shared_ptr<QNPhotoItem>>(&large))
                    f.videos.insert((*video)->deviceFilePath());
                else
                    f.mediaAndBooks.insert(std::get<std::shared_ptr<QNDeviceFileRecord>>(large)->stSrcFilePath());
            }
        if (r.apps)
            for (const QNAppEntry& app : *r.apps)
                f.apps.insert(QNAppEntryKeys::bundleIdentifier(app));
        return f;
    }
};

// The application on the generated demo device, the real scan sheet and the
// real backup cleaner; the windows the launcher opens record their lists.
class DemoDeviceInApp : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new QTemporaryDir;
        QString error;
        generated_ = QNDemoDevice::generate(folder_->filePath("device"), {}, &error);
        if (!generated_)
            qWarning("%s", qPrintable(error));
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(generated_);
        content = DeviceContent::read(folder());
        // The cleaner the application installs at start-up.
        QNBackupCleaner::setDefaultBackupCleaner(std::make_shared<QNSqliteBackupCleaner>());
        freshScratchRoot();
        QNSimulatedDevice::Options fast;
        fast.pollInterval = std::chrono::milliseconds(20);
        launched = std::make_unique<LaunchedApp>(std::make_shared<QNSimulatedDevice>(folder(), fast));
        app = launched->app.get();
        ASSERT_TRUE(waitUntil([&] { return app->deviceDidConnected(); }, 10000));
    }
    void TearDown() override {
        launched.reset();
        platform::dispatch::waitForGlobalQueue();
        platform::dispatch::drainMainQueue();
        QNBackupCleaner::setDefaultBackupCleaner(nullptr);
    }
    static QString folder() { return folder_->filePath("device"); }

    // Clicks `button`; answers the one window the scan's end opened.
    std::shared_ptr<RecordedSheet> scanWith(platform::Button* button, const QString& kind) {
        opened.clear();
        QTest::mouseClick(button, Qt::LeftButton);
        const auto sheet = std::dynamic_pointer_cast<QNScanResource>(app->toolbarHalf().mScanResource);
        EXPECT_TRUE(sheet);
        if (!sheet || !waitUntil([&] { return !opened.isEmpty(); }, 60000))
            return nullptr;
        EXPECT_TRUE(waitUntil([&] { return !sheet->isWorkerRunning(); }));
        EXPECT_EQ(opened.size(), 1);
        EXPECT_EQ(opened.first().first, kind);
        EXPECT_FALSE(launched->window->hasSheet(sheet.get()));
        auto window = opened.first().second;
        launched->window->endSheet(window.get(), platform::kSheetReturnBack);
        return window;
    }

    static inline QTemporaryDir* folder_ = nullptr;
    static inline bool generated_ = false;
    DeviceContent content;
    RecordedLauncher launcher;
    QList<QPair<QString, std::shared_ptr<RecordedSheet>>>& opened = launcher.opened;
    std::unique_ptr<LaunchedApp> launched;
    AppDelegate* app = nullptr;
};

TEST_F(DemoDeviceInApp, EachHomeButtonOpensItsWindowWithWhatTheDeviceHolds) {
    // The demo device has something of every kind.
    ASSERT_EQ(content.junk.size(), 5);
    for (const Listing& category : content.junk)
        ASSERT_FALSE(category.isEmpty());
    ASSERT_FALSE(content.images.isEmpty());
    ASSERT_FALSE(content.videos.isEmpty());
    ASSERT_FALSE(content.mediaAndBooks.isEmpty());
    ASSERT_FALSE(content.apps.isEmpty());

    {
        SCOPED_TRACE("junk");
        auto window = scanWith(app->btnJunk.data(), "junk");
        ASSERT_TRUE(window);
        QNScanResult r;
        r.junkFiles = window->list.value<QNJunkCategoryList>();
        EXPECT_EQ(Found::from(r).junk, content.junk);
    }
    {
        SCOPED_TRACE("photos");
        auto window = scanWith(app->btnPhotos.data(), "photos");
        ASSERT_TRUE(window);
        QNScanResult r;
        r.photos = window->list.value<QNPhotoGroupList>();
        const Found found = Found::from(r);
        EXPECT_EQ(found.images, content.images);
        EXPECT_EQ(found.imageItems, content.images.size());
        // One group per day, the undated photos last.
        QSet<QString> titles;
        for (const auto& group : *r.photos) {
            EXPECT_FALSE(titles.contains(group->title())) << group->title().toStdString();
            titles.insert(group->title());
        }
        EXPECT_EQ(r.photos->last()->title(), QString(""));
    }
    {
        SCOPED_TRACE("large files");
        auto window = scanWith(app->btnLarge.data(), "large");
        ASSERT_TRUE(window);
        QNScanResult r;
        r.largeFiles = window->list.value<QNLargeFileList>();
        const Found found = Found::from(r);
        EXPECT_EQ(found.videos, content.videos);
        EXPECT_EQ(found.mediaAndBooks, content.mediaAndBooks);
        EXPECT_EQ(found.largeItems, content.videos.size() + content.mediaAndBooks.size());
    }
    {
        SCOPED_TRACE("apps");
        auto window = scanWith(app->btnApps.data(), "apps");
        ASSERT_TRUE(window);
        QNScanResult r;
        r.apps = window->list.value<QNAppEntryList>();
        const Found found = Found::from(r);
        EXPECT_EQ(found.apps, content.apps);
        EXPECT_EQ(r.apps->size(), content.apps.size());
    }
}

TEST_F(DemoDeviceInApp, QuickScanOpensTheSummaryWithEverythingTheDeviceHolds) {
    auto window = scanWith(app->btnQuickScan.data(), "quick");
    ASSERT_TRUE(window);
    const QNScanResult r = window->list.value<QNScanResult>();
    EXPECT_EQ(r.allKeys(), (QStringList{"JunkFiles", "Photos", "LargeFiles", "Apps"}));
    const Found found = Found::from(r);
    EXPECT_EQ(found.junk, content.junk);
    EXPECT_EQ(found.images, content.images);
    EXPECT_EQ(found.imageItems, content.images.size());
    EXPECT_EQ(found.videos, content.videos);
    EXPECT_EQ(found.mediaAndBooks, content.mediaAndBooks);
    EXPECT_EQ(found.largeItems, content.videos.size() + content.mediaAndBooks.size());
    EXPECT_EQ(found.apps, content.apps);
}

}  // namespace
