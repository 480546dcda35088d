#include "frameworks/QNPelmara/QNSimulatedDevice.h"
#include "tests/support/HostileNames.h"
#include "tests/support/TempSimulatedDevice.h"
#include "tests/support/QtGTestPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeLocal(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QStringList srcPaths(const QList<QVariantMap>& entries) {
    QStringList out;
    for (const auto& e : entries)
        out.append(e.value(QStringLiteral("srcPath")).toString());
    return out;
}

quint64 available(QNSimulatedDevice& device) {
    return device.deviceInfo().value(QStringLiteral("AmountDataAvailable")).toULongLong();
}

class SimulatedDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fixture.isValid());
        device = fixture.makeDevice();
    }
    TempSimulatedDevice fixture;
    std::shared_ptr<QNSimulatedDevice> device;
    QTemporaryDir local;
};

}  // namespace

// ---- identity and connection state -----------------------------------------------

TEST_F(SimulatedDeviceTest, DeviceInfoAnswersIdentityAndCapacities) {
    const QVariantMap info = device->deviceInfo();
    EXPECT_EQ(info.value("TotalDiskCapacity").toULongLong(), 60ULL << 30);
    EXPECT_EQ(info.value("TotalSystemCapacity").toULongLong(), 4ULL << 30);
    EXPECT_EQ(info.value("AmountDataAvailable").toULongLong(), 16ULL << 30);
    EXPECT_EQ(info.value("DeviceName").toString(), "Test Phone");
    EXPECT_EQ(info.value("MarketingName").toString(), "iPhone 13");
    EXPECT_TRUE(device->deviceIsTrusted());
    EXPECT_EQ(device->deviceUIID(), TempSimulatedDevice::kIdentifier);
    EXPECT_EQ(device->targetIdentifier(), TempSimulatedDevice::kIdentifier);
}

TEST_F(SimulatedDeviceTest, UntrustedDeviceGivesIdentifierButNoData) {
    fixture.setState(true, false);
    EXPECT_FALSE(device->deviceIsTrusted());
    EXPECT_EQ(device->deviceUIID(), TempSimulatedDevice::kIdentifier);
    EXPECT_TRUE(device->deviceInfo().isEmpty());
    EXPECT_TRUE(device->appList().isEmpty());
    EXPECT_FALSE(device->afcFileExist("/DCIM/100APPLE/IMG_0001.JPG"));
    EXPECT_FALSE(device->copyRemoteFile("/DCIM/100APPLE/IMG_0001.JPG", local.filePath("x")));
}

TEST(SimulatedDeviceFolder, MissingFolderMeansNoDevice) {
    QTemporaryDir dir;
    QNSimulatedDevice device(dir.filePath("nothing-here"));
    EXPECT_FALSE(device.deviceIsTrusted());
    EXPECT_TRUE(device.deviceUIID().isNull());
    EXPECT_TRUE(device.deviceInfo().isEmpty());
    EXPECT_THROW(device.doErase(), QNPelmaraException);
}

TEST(SimulatedDeviceFolder, DefaultFolderFollowsEnvironment) {
    qputenv("KESTRINE_DEVICE", "/some/where/device/");
    EXPECT_EQ(QNDeviceFolder::defaultFolder(), "/some/where/device");
    qunsetenv("KESTRINE_DEVICE");
    EXPECT_TRUE(QNDeviceFolder::defaultFolder().endsWith("/Kestrine/device"));
}

// ---- listings and attributes ---------------------------------------------------------

TEST_F(SimulatedDeviceTest, FolderListingAppendsEveryFileBelowInNameOrder) {
    QList<QVariantMap> entries{{{"srcPath", "/kept"}, {"st_size", 1}}};
    EXPECT_TRUE(device->clickDeviceFileList("/Downloads", local.path(), entries));
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(srcPaths(entries), (QStringList{"/kept", "/Downloads/a.partial", "/Downloads/sub/b.tmp"}));
    EXPECT_EQ(entries[1].value("st_size").toLongLong(), 10);
    EXPECT_EQ(entries[2].value("st_size").toLongLong(), 20);
    // The scratch root is not written to.
    EXPECT_TRUE(QDir(local.path()).isEmpty());

    QStringList paths;
    EXPECT_TRUE(device->getDeviceFilesInfo("/Downloads/", paths));
    EXPECT_EQ(paths, (QStringList{"/Downloads/a.partial", "/Downloads/sub/b.tmp"}));
}

TEST_F(SimulatedDeviceTest, ListingOfMissingFolderOrFileAddsNothing) {
    QList<QVariantMap> entries;
    EXPECT_FALSE(device->clickDeviceFileList("/iTunes_Control/Sync/Media", local.path(), entries));
    EXPECT_FALSE(device->clickDeviceFileList("/Downloads/a.partial", local.path(), entries));
    EXPECT_TRUE(entries.isEmpty());
}

// ---- confinement -----------------------------------------------------------------------

// Paths from outside never reach past afc/: not by "..", not through a link.
TEST_F(SimulatedDeviceTest, PathsLeavingTheDeviceAreRefusedEverywhere) {
    ASSERT_EQ(::symlink(QFile::encodeName(fixture.root()).constData(),
                        QFile::encodeName(fixture.afcFile("/escape")).constData()), 0);
    ASSERT_TRUE(writeLocal(local.filePath("payload"), "evil"));
    const QStringList hostile = {"../device.json", "/../device.json", "/DCIM/../../device.json", "..",
                                 "/DCIM/./100APPLE/IMG_0001.JPG", "/escape/device.json", "/escape"};
    for (const QString& path : hostile) {
        SCOPED_TRACE(path.toStdString());
        QList<QVariantMap> entries;
        QStringList paths;
        EXPECT_FALSE(device->afcFileExist(path));
        EXPECT_TRUE(device->afcFileAttributes(path).isEmpty());
        EXPECT_FALSE(device->clickCopyRemoteFile(path, local.filePath("out")));
        EXPECT_FALSE(device->copyRemoteFile(path, local.filePath("out")));
        EXPECT_FALSE(device->clickDeviceFileList(path, local.path(), entries));
        EXPECT_FALSE(device->getDeviceFilesInfo(path, paths));
        EXPECT_FALSE(device->clickCopyLocal2RemoteFile(local.filePath("payload"), path));
        EXPECT_FALSE(device->launchAfcRemoveFilePath(path));
        EXPECT_FALSE(device->removeFilePath(path));
        EXPECT_FALSE(device->removeCrashFilePath(path));
        EXPECT_FALSE(device->copyCrashReport(local.filePath("out"), path));
        EXPECT_TRUE(entries.isEmpty());
    }
    EXPECT_FALSE(QFile::exists(local.filePath("out")));
    EXPECT_TRUE(fixture.folder().readDevice().has_value());
    EXPECT_NE(readAll(fixture.folder().deviceFile()), QByteArray("evil"));
}

// ---- copies ------------------------------------------------------------------------------

TEST_F(SimulatedDeviceTest, BothCopyFormsCopyAndMakeLocalFolders) {
    const QString first = local.filePath("photos/DCIM/100APPLE/IMG_0001.JPG");
    const QString second = local.filePath("photos/deeper/still/IMG_0002.MOV");
    EXPECT_TRUE(device->clickCopyRemoteFile("/DCIM/100APPLE/IMG_0001.JPG", first));
    EXPECT_TRUE(device->copyRemoteFile("/DCIM/100APPLE/IMG_0002.MOV", second));
    EXPECT_EQ(readAll(first), QByteArray(1000, 'j'));
    EXPECT_EQ(readAll(second), QByteArray(3000, 'm'));
}

TEST_F(SimulatedDeviceTest, CopyOfMissingFileOrFolderFailsWithoutLocalFile) {
    EXPECT_FALSE(device->copyRemoteFile("/DCIM/100APPLE/IMG_9999.JPG", local.filePath("a")));
    EXPECT_FALSE(device->copyRemoteFile("/DCIM", local.filePath("b")));
    EXPECT_FALSE(QFile::exists(local.filePath("a")));
    EXPECT_FALSE(QFile::exists(local.filePath("b")));
}

TEST_F(SimulatedDeviceTest, UploadReplacesDeviceFileAndMakesDeviceFolders) {
    ASSERT_TRUE(writeLocal(local.filePath("Photos.sqlite"), QByteArray(500, 's')));
    const quint64 before = available(*device);
    ASSERT_TRUE(device->startItunesSync());  // the photo library is rewritten inside a sync
    EXPECT_TRUE(device->clickCopyLocal2RemoteFile(local.filePath("Photos.sqlite"), "/PhotoData/Photos.sqlite"));
    // Its new files take effect together, as the sync closes.
    EXPECT_FALSE(QFileInfo::exists(fixture.afcFile("/PhotoData/Photos.sqlite")));
    EXPECT_TRUE(device->stopItunesSync());
    EXPECT_EQ(readAll(fixture.afcFile("/PhotoData/Photos.sqlite")), QByteArray(500, 's'));
    EXPECT_EQ(available(*device), before - 500);
    ASSERT_TRUE(writeLocal(local.filePath("Photos.sqlite"), QByteArray(200, 't')));
    ASSERT_TRUE(device->startItunesSync());
    EXPECT_TRUE(device->clickCopyLocal2RemoteFile(local.filePath("Photos.sqlite"), "/PhotoData/Photos.sqlite"));
    EXPECT_TRUE(device->stopItunesSync());
    EXPECT_EQ(readAll(fixture.afcFile("/PhotoData/Photos.sqlite")), QByteArray(200, 't'));
    EXPECT_EQ(available(*device), before - 200);
    EXPECT_FALSE(device->clickCopyLocal2RemoteFile(local.filePath("missing"), "/PhotoData/x"));
    EXPECT_FALSE(device->clickCopyLocal2RemoteFile(local.filePath("Photos.sqlite"), "/"));
}

// ---- removal --------------------------------------------------------------------------------

TEST_F(SimulatedDeviceTest, RemovalOfFilesAndFoldersFreesSpace) {
    const quint64 before = available(*device);
    EXPECT_TRUE(device->launchAfcRemoveFilePath("/Downloads/a.partial"));
    EXPECT_FALSE(QFile::exists(fixture.afcFile("/Downloads/a.partial")));
    EXPECT_TRUE(device->removeFilePath("/DCIM"));
    EXPECT_FALSE(QFileInfo::exists(fixture.afcFile("/DCIM")));
    EXPECT_EQ(available(*device), before + 10 + 1000 + 3000);
    EXPECT_FALSE(device->removeFilePath("/DCIM"));  // already gone
}

TEST_F(SimulatedDeviceTest, RemovalOfTheWholeFileSystemIsRefused) {
    for (const QString& root : {QString("/"), QString(""), QString("//")}) {
        EXPECT_FALSE(device->removeFilePath(root)) << root.toStdString();
        EXPECT_FALSE(device->launchAfcRemoveFilePath(root)) << root.toStdString();
        EXPECT_FALSE(device->removeCrashFilePath(root)) << root.toStdString();
    }
    EXPECT_TRUE(QFile::exists(fixture.afcFile("/Downloads/a.partial")));
    EXPECT_EQ(device->crashReports().size(), 2);
}

// ---- apps -------------------------------------------------------------------------------------

TEST_F(SimulatedDeviceTest, IconsComeFromTheirFilesOrAreNull) {
    const QImage icon = device->appIcon("com.example.alpha");
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.size(), QSize(16, 16));
    EXPECT_TRUE(device->appIcon("com.example.beta").isNull());
    EXPECT_TRUE(device->appIcon("com.example.unknown").isNull());
    EXPECT_TRUE(device->appIcon("").isNull());
}

TEST_F(SimulatedDeviceTest, UninstallRemovesTheAppAndItsDataAndFreesItsSpace) {
    const quint64 before = available(*device);
    EXPECT_TRUE(device->uninstallApp("com.example.alpha"));
    EXPECT_EQ(device->appList().keys(), QStringList{"com.example.beta"});
    EXPECT_FALSE(QFileInfo::exists(fixture.folder().appsRoot() + "/com.example.alpha"));
    EXPECT_EQ(available(*device), before + 1500);
    EXPECT_FALSE(device->uninstallApp("com.example.alpha"));
    EXPECT_FALSE(device->uninstallApp("../com.example.beta"));
    EXPECT_TRUE(QFileInfo::exists(fixture.folder().appsRoot() + "/com.example.beta"));
}

// ---- cancellation -------------------------------------------------------------------------------

TEST(SimulatedDeviceCancel, CancelDuringListingEndsItEarlyAndResetClearsIt) {
    TempSimulatedDevice fixture(TempSimulatedDevice::Fixture{.content = false});
    for (int i = 0; i < 50; ++i)
        fixture.addAfcFile(QStringLiteral("/general_storage/f%1").arg(i, 2, 10, QLatin1Char('0')), "x");
    std::shared_ptr<QNSimulatedDevice> device;
    int steps = 0;
    QNSimulatedDevice::Options options;
    options.stepHook = [&] {
        if (++steps == 5)
            device->setIsCancelled(true);  // Stop pressed while the listing runs
    };
    device = std::make_shared<QNSimulatedDevice>(fixture.root(), options);

    QList<QVariantMap> entries;
    EXPECT_FALSE(device->clickDeviceFileList("/general_storage", "/tmp", entries));
    EXPECT_EQ(entries.size(), 4);

    // Until the next reset, listings and copies of the stopped scan end at once.
    QTemporaryDir local;
    entries.clear();
    EXPECT_FALSE(device->clickDeviceFileList("/general_storage", "/tmp", entries));
    EXPECT_FALSE(device->copyRemoteFile("/general_storage/f00", local.filePath("f00")));
    EXPECT_TRUE(device->crashReports().isEmpty());

    device->reset();
    entries.clear();
    EXPECT_TRUE(device->clickDeviceFileList("/general_storage", "/tmp", entries));
    EXPECT_EQ(entries.size(), 50);
    EXPECT_TRUE(device->copyRemoteFile("/general_storage/f00", local.filePath("f00")));
}

TEST(SimulatedDeviceCancel, CancelledCopyLeavesAnEarlierLocalFileIntact) {
    TempSimulatedDevice fixture(TempSimulatedDevice::Fixture{.content = false});
    fixture.addAfcFile("/DCIM/100APPLE/IMG_0100.MOV", QByteArray(3 * 1024 * 1024, 'v'));
    std::shared_ptr<QNSimulatedDevice> device;
    int steps = 0;
    QNSimulatedDevice::Options options;
    options.stepHook = [&] {
        if (++steps == 2)
            device->setIsCancelled(true);
    };
    device = std::make_shared<QNSimulatedDevice>(fixture.root(), options);
    QTemporaryDir local;
    ASSERT_TRUE(writeLocal(local.filePath("IMG_0100.MOV"), "old copy"));
    EXPECT_FALSE(device->clickCopyRemoteFile("/DCIM/100APPLE/IMG_0100.MOV", local.filePath("IMG_0100.MOV")));
    EXPECT_EQ(readAll(local.filePath("IMG_0100.MOV")), QByteArray("old copy"));
    EXPECT_EQ(QDir(local.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);  // no half file left
}

TEST(SimulatedDeviceCancel, UnplugDuringListingOrCopyFailsIt) {
    TempSimulatedDevice fixture(TempSimulatedDevice::Fixture{.content = false});
    fixture.addAfcFile("/DCIM/100APPLE/IMG_0100.MOV", QByteArray(3 * 1024 * 1024, 'v'));
    fixture.addAfcFile("/DCIM/101APPLE/IMG_0200.JPG", "j");
    int steps = 0;
    QNSimulatedDevice::Options options;
    options.stepHook = [&] {
        if (++steps == 2)
            fixture.setState(false, true);
    };
    QNSimulatedDevice device(fixture.root(), options);
    QTemporaryDir local;
    EXPECT_FALSE(device.copyRemoteFile("/DCIM/100APPLE/IMG_0100.MOV", local.filePath("m")));
    EXPECT_FALSE(QFile::exists(local.filePath("m")));
    fixture.setState(true, true);
    steps = 0;
    QStringList paths;
    EXPECT_FALSE(device.getDeviceFilesInfo("/DCIM", paths));
    EXPECT_EQ(paths.size(), 1);
}

// Cancellation belongs to a scan's reads; it never stops removals, uploads or uninstalls.
TEST_F(SimulatedDeviceTest, CancellationDoesNotLeakIntoOtherOperations) {
    device->setIsCancelled(true);
    ASSERT_TRUE(writeLocal(local.filePath("db"), "db"));
    ASSERT_TRUE(device->startItunesSync());
    EXPECT_TRUE(device->clickCopyLocal2RemoteFile(local.filePath("db"), "/PhotoData/Photos.sqlite"));
    EXPECT_TRUE(device->removeFilePath("/Downloads/a.partial"));
    EXPECT_TRUE(device->removeCrashFilePath("/JetsamEvent-1.ips"));
    EXPECT_TRUE(device->uninstallApp("com.example.beta"));
    EXPECT_TRUE(device->startItunesSync());
    EXPECT_TRUE(device->stopItunesSync());
    EXPECT_FALSE(device->deviceInfo().isEmpty());
}

// ---- small device rules ---------------------------------------------------------------------------

TEST_F(SimulatedDeviceTest, AnAppMarkedSoRefusesToBeUninstalled) {
    auto d = *fixture.folder().readDevice();
    QJsonArray apps = d.value("Apps").toArray();
    QJsonObject alpha = apps[0].toObject();
    alpha.insert("RefusesUninstall", true);
    apps.replace(0, alpha);
    d.insert("Apps", apps);
    ASSERT_TRUE(fixture.folder().writeDevice(d));
    const quint64 before = available(*device);
    EXPECT_FALSE(device->uninstallApp("com.example.alpha"));
    EXPECT_TRUE(device->appList().contains("com.example.alpha"));
    EXPECT_TRUE(QFileInfo::exists(fixture.folder().appsRoot() + "/com.example.alpha/Container/Documents/data"));
    EXPECT_EQ(available(*device), before);
    EXPECT_TRUE(device->uninstallApp("com.example.beta"));
}

TEST_F(SimulatedDeviceTest, UninstallRemovesTheAppsBackupDomain) {
    ASSERT_TRUE(writeLocal(fixture.folder().domainsRoot() + "/AppDomain-com.example.beta/Documents/x", "x"));
    ASSERT_TRUE(writeLocal(fixture.folder().domainsRoot() + "/AppDomain-com.example.alpha/Documents/x", "x"));
    EXPECT_TRUE(device->uninstallApp("com.example.beta"));
    EXPECT_FALSE(QFileInfo::exists(fixture.folder().domainsRoot() + "/AppDomain-com.example.beta"));
    EXPECT_TRUE(QFileInfo::exists(fixture.folder().domainsRoot() + "/AppDomain-com.example.alpha/Documents/x"));
}

TEST_F(SimulatedDeviceTest, CancelWithNothingRunningAnswersNo) {
    EXPECT_FALSE(device->cancelBackupRestore());
    EXPECT_FALSE(device->isEncryptBackup());
    EXPECT_TRUE(device->backupPasswordFromKeychain().isNull());
    EXPECT_FALSE(device->findiPhoneIsEnabled());
}

// ---- the device folder's own roots --------------------------------------------------------------

namespace {

// Every file below root with its content, links as "-> target".
QMap<QString, QByteArray> contentsBelow(const QString& root) {
    QMap<QString, QByteArray> out;
    QList<QString> pending{root};
    while (!pending.isEmpty()) {
        const QString dir = pending.takeLast();
        for (const QFileInfo& e : QDir(dir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
            if (e.isSymLink())
                out.insert(e.filePath().mid(root.size()), "-> " + e.symLinkTarget().toUtf8());
            else if (e.isDir())
                pending.append(e.filePath());
            else
                out.insert(e.filePath().mid(root.size()), readAll(e.filePath()));
        }
    }
    return out;
}

// Puts a link to `target` in place of a root of the device folder.
bool replaceRootWithLink(const QString& rootPath, const QByteArray& target) {
    QDir(rootPath).removeRecursively();
    return ::symlink(target.constData(), QFile::encodeName(rootPath).constData()) == 0;
}

}  // namespace

// A root (afc/, crash/, apps/, domains/) that is a link leads nowhere: nothing
// outside the device folder is listed, read, written or removed through it.
TEST(SimulatedDeviceRoots, ARootThatIsALinkIsRefusedLikeOneBelowIt) {
    QTemporaryDir outsideDir;
    const QString outside = outsideDir.filePath("outside");
    ASSERT_TRUE(writeLocal(outside + "/victim.txt", "keep"));
    ASSERT_TRUE(writeLocal(outside + "/DCIM/100APPLE/IMG_9.JPG", "keep"));
    ASSERT_TRUE(writeLocal(outside + "/com.example.alpha/Documents/d.txt", "keep"));
    ASSERT_TRUE(writeLocal(outside + "/AppDomain-com.example.alpha/Documents/e.txt", "keep"));
    ASSERT_TRUE(writeLocal(outside + "/JetsamEvent-9.ips", "keep"));
    const auto before = contentsBelow(outside);
    QTemporaryDir local;

    QList<QByteArray> targets{QFile::encodeName(outside)};
    for (const QString& name : hostileNames())
        if (!name.isEmpty() && !name.contains(QChar(0)))
            targets.append(name.toUtf8());
    for (const QByteArray& target : targets) {
        SCOPED_TRACE(target.toStdString());
        for (const char* root : {"afc", "crash", "apps", "domains"}) {
            SCOPED_TRACE(root);
            TempSimulatedDevice fixture;
            ASSERT_TRUE(replaceRootWithLink(fixture.root() + "/" + root, target));
            auto device = fixture.makeDevice();
            const QString unique = "/kestrine-absent-" + QString::number(::getpid());

            EXPECT_FALSE(device->removeFilePath("/victim.txt"));
            EXPECT_FALSE(device->removeFilePath(unique));
            EXPECT_FALSE(device->copyRemoteFile("/victim.txt", local.filePath("copy")));
            ASSERT_TRUE(writeLocal(local.filePath("up"), "new"));
            EXPECT_FALSE(device->removeCrashFilePath("/JetsamEvent-9.ips"));
            EXPECT_FALSE(device->copyCrashReport(local.filePath("crash"), "/JetsamEvent-9.ips"));
            if (std::string(root) == "afc") {
                QStringList files;
                EXPECT_FALSE(device->getDeviceFilesInfo(target == targets.first() ? "/" : unique, files));
                EXPECT_TRUE(files.isEmpty());
                EXPECT_FALSE(device->afcFileExist("/victim.txt"));
                EXPECT_FALSE(device->clickCopyLocal2RemoteFile(local.filePath("up"), "/kestrine-upload.txt"));
            }
            if (std::string(root) == "crash") {
                EXPECT_TRUE(device->crashReports().isEmpty());
            }
            if (std::string(root) == "apps" || std::string(root) == "domains") {
                EXPECT_FALSE(device->uninstallApp("com.example.alpha"));
            }
            EXPECT_FALSE(QFileInfo::exists(local.filePath("copy")));
            EXPECT_FALSE(QFileInfo::exists(local.filePath("crash")));
            EXPECT_EQ(contentsBelow(outside), before);
        }
    }
}

// ---- names ------------------------------------------------------------------------------------

// Names up to the file system's limit of 255 bytes copy both ways: the
// temporary name of a copy never outgrows the name it is for.
TEST_F(SimulatedDeviceTest, FilesWithNamesUpToTheLimitCopyBothWays) {
    for (const int length : {200, 243, 244, 250, 255}) {
        SCOPED_TRACE(length);
        const QString name = QString(length - 4, QLatin1Char('n')) + ".JPG";
        const QByteArray bytes = "photo " + QByteArray::number(length);
        fixture.addAfcFile("/DCIM/100APPLE/" + name, bytes);
        EXPECT_TRUE(device->copyRemoteFile("/DCIM/100APPLE/" + name, local.filePath(name)));
        EXPECT_EQ(readAll(local.filePath(name)), bytes);
        EXPECT_TRUE(device->clickCopyLocal2RemoteFile(local.filePath(name), "/Downloads/" + name));
        EXPECT_EQ(readAll(fixture.afcFile("/Downloads/" + name)), bytes);
    }
    EXPECT_EQ(QDir(local.path()).entryList(QDir::Files | QDir::Hidden).size(), 5);
    EXPECT_EQ(QDir(fixture.afcFile("/Downloads")).entryList(QDir::Files | QDir::Hidden).size(), 6);  // a.partial too
}

// A name that is not valid UTF-8 cannot be named back to the device: it is
// never listed under a stand-in that names another file.
TEST_F(SimulatedDeviceTest, NamesThatAreNotUtf8AreNotListedUnderAStandIn) {
    const QString dir = fixture.afcFile("/Downloads/odd");
    ASSERT_TRUE(QDir().mkpath(dir));
    const QByteArray raw = QFile::encodeName(dir);
    for (const QByteArray& name : {QByteArray("a\xff.tmp"), QByteArray("a\xfe.tmp"), QByteArray("\xc3(.tmp")}) {
        const int fd = ::open((raw + "/" + name).constData(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "odd", 3), 3);
        ::close(fd);
    }
    ASSERT_TRUE(writeLocal(dir + QString::fromUtf8("/a\xEF\xBF\xBD.tmp"), "real"));  // a real U+FFFD name

    QStringList files;
    ASSERT_TRUE(device->getDeviceFilesInfo("/Downloads/odd", files));
    EXPECT_EQ(files, QStringList{QString::fromUtf8("/Downloads/odd/a\xEF\xBF\xBD.tmp")});
    for (const QString& file : files)
        EXPECT_TRUE(device->removeFilePath(file));
    // What was not listed is still there, each file under its own name.
    for (const QByteArray& name : {QByteArray("a\xff.tmp"), QByteArray("a\xfe.tmp"), QByteArray("\xc3(.tmp")}) {
        struct stat st {};
        EXPECT_EQ(::lstat((raw + "/" + name).constData(), &st), 0) << name.toHex().toStdString();
    }
}
