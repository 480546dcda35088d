/*
 * Generates a demo device folder in a temporary directory and reads it back through
 * QNSimulatedDevice, so generator and reader are tested against each other. The fixture prepares a
 * fresh folder and a device object for each test. The first tests query capacity, apps and files
 * through that object. The later ones run the generator again on the same folder, with and without
 * force, or open a second device on it to look at the stored password.
 */
#include "frameworks/QNPelmara/QNSimulatedDevice.h"
#include "platform/data/PropertyList.h"
#include "tools/QNDemoDevice.h"
#include "tests/support/QtGTestPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class DemoDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder does not exist yet at this point; generating into a finished demo folder is
        // refused unless force is set.
        root = dir.filePath("demo");
        QString error;
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use
        // device without a null check.
        ASSERT_TRUE(QNDemoDevice::generate(root, {}, &error)) << error.toStdString();
        device = std::make_shared<QNSimulatedDevice>(root);
    }
    // Declared before device, so it is destroyed after it and the folder still exists while the
    // device object goes away.
    QTemporaryDir dir;
    QString root;
    std::shared_ptr<QNSimulatedDevice> device;
};

}  // namespace

TEST_F(DemoDeviceTest, Is128GBWithAboutFortyPercentFree) {
    const QVariantMap info = device->deviceInfo();
    // The capacity is split over two fields. With 128e9 bytes in total, the tolerance below
    // accepts between 47.36e9 and 55.04e9 bytes free.
    const double total = info.value("TotalDiskCapacity").toDouble() + info.value("TotalSystemCapacity").toDouble();
    EXPECT_DOUBLE_EQ(total, 128e9);
    EXPECT_NEAR(info.value("AmountDataAvailable").toDouble() / total, 0.4, 0.03);
    EXPECT_FALSE(info.value("DeviceName").toString().isEmpty());
    EXPECT_FALSE(info.value("MarketingName").toString().isEmpty());
    EXPECT_EQ(device->deviceUIID().size(), 40);
}

TEST_F(DemoDeviceTest, HasAppsWithIconsAndSizes) {
    const QVariantMap apps = device->appList();
    EXPECT_GE(apps.size(), 5);
    EXPECT_LE(apps.size(), 18);  // six of its own, the installed fragment apps and the media apps
    for (auto it = apps.cbegin(); it != apps.cend(); ++it) {
        const QVariantMap app = it.value().toMap();
        EXPECT_EQ(app.value("CFBundleIdentifier").toString(), it.key());
        // One app on purpose tells nothing but its identifier.
        if (it.key() == "com.example.nameless.helper") {
            EXPECT_EQ(app.size(), 1);
            continue;
        }
        EXPECT_FALSE(app.value("CFBundleDisplayName").toString().isEmpty());
        EXPECT_GT(app.value("StaticDiskUsage").toLongLong(), 0);
        EXPECT_FALSE(device->appIcon(it.key()).isNull()) << it.key().toStdString();
    }
}

TEST_F(DemoDeviceTest, HasContentInEveryFolderTheScanReads) {
    for (const char* folder : {"/Downloads", "/general_storage", "/PhotoData/Mutations/DCIM", "/iTunes_Control/Sync/Media",
                               "/DCIM"}) {
        // A new list for each folder, so that entries of an earlier folder cannot make an empty
        // one pass.
        QList<QVariantMap> entries;
        EXPECT_TRUE(device->clickDeviceFileList(folder, "/tmp", entries)) << folder;
        EXPECT_FALSE(entries.isEmpty()) << folder;
    }
    EXPECT_FALSE(device->crashReports().isEmpty());
    EXPECT_TRUE(device->afcFileExist("/PhotoData/Thumbnails/V2/DCIM/100APPLE/IMG_0001.JPG/5005.JPG"));
    EXPECT_TRUE(device->afcFileExist("/DCIM/100APPLE/IMG_0003.MOV"));  // a live photo's movie

    QTemporaryDir local;
    ASSERT_TRUE(device->clickCopyRemoteFile("/PhotoData/Thumbnails/thumbnailConfiguration", local.filePath("tc")));
    // The number is also the name of the thumbnail file looked up above, 5005.JPG, so the two have
    // to change together.
    EXPECT_EQ(platform::plist::fromFile(local.filePath("tc")).toMap().value("PLThumbnailManagerThumbnailFormatKey").toInt(),
              5005);
    ASSERT_TRUE(device->clickCopyRemoteFile("/Books/Books.plist", local.filePath("Books.plist")));
    const QVariantList books = platform::plist::fromFile(local.filePath("Books.plist")).toMap().value("Books").toList();
    ASSERT_FALSE(books.isEmpty());
    // Path is relative to /Books/. The assertion before the loop is needed because an empty list
    // would pass without checking a book.
    for (const QVariant& b : books) {
        const QString path = b.toMap().value("Path").toString();
        EXPECT_FALSE(device->afcFileAttributes("/Books/" + path).isEmpty()) << path.toStdString();
    }
    ASSERT_TRUE(device->copyRemoteFile("/DCIM/100APPLE/IMG_0001.JPG", local.filePath("p.jpg")));
    EXPECT_FALSE(QImage(local.filePath("p.jpg")).isNull());
}

TEST_F(DemoDeviceTest, RefusesToOverwriteUnlessForcedAndNeverTouchesForeignFolders) {
    QString error;
    EXPECT_FALSE(QNDemoDevice::generate(root, {}, &error));
    EXPECT_FALSE(error.isEmpty());
    const QString udid = device->deviceUIID();
    QNDemoDevice::Options force;
    force.force = true;
    EXPECT_TRUE(QNDemoDevice::generate(root, force, &error)) << error.toStdString();
    // The device object from SetUp is not reopened, so it has to report the identifier that is in
    // the folder now.
    EXPECT_NE(device->deviceUIID(), udid);

    const QString foreign = dir.filePath("foreign");
    QDir().mkpath(foreign);
    QFile keep(foreign + "/keep.txt");
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();
    EXPECT_FALSE(QNDemoDevice::generate(foreign, force, &error));
    EXPECT_TRUE(QFile::exists(foreign + "/keep.txt"));
}

// The generator keeps the backup password as the device does, as a salted
// digest, and puts nothing in the computer's keychain field unasked.
TEST_F(DemoDeviceTest, KeepsTheBackupPasswordOnlyAsASaltedDigest) {
    QNDemoDevice::Options options;
    options.force = true;
    options.backupPassword = QStringLiteral("demo pass 42");
    QString error;
    ASSERT_TRUE(QNDemoDevice::generate(root, options, &error)) << error.toStdString();
    QFile file(root + "/device.json");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    EXPECT_FALSE(stored.contains("demo pass 42"));
    // The quotes are part of the search: without the closing one it would also find
    // BackupPasswordHash and BackupPasswordSalt.
    EXPECT_FALSE(stored.contains("\"BackupPassword\""));
    EXPECT_FALSE(stored.contains("KeychainBackupPassword"));
    EXPECT_TRUE(stored.contains("\"BackupPasswordHash\""));
    EXPECT_TRUE(stored.contains("\"BackupPasswordSalt\""));

    QNSimulatedDevice generated(root);
    EXPECT_TRUE(generated.isEncryptBackup());
    EXPECT_TRUE(generated.backupPasswordFromKeychain().isNull());
    int code = 0;
    // An empty new password asks to turn encryption off. The wrong password has to be tried first,
    // since the right one ends the encryption.
    EXPECT_FALSE(generated.changeBackupPassword("demo pass 41", QString(), &code));
    EXPECT_EQ(code, QNDeviceErrors::kWrongPassword);
    EXPECT_TRUE(generated.changeBackupPassword("demo pass 42", QString(), &code));
    EXPECT_FALSE(generated.isEncryptBackup());
}
