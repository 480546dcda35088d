#include "tests/support/DeviceEventRecorder.h"
#include "tests/support/FakePelmaraDelegate.h"
#include "tests/support/QtGTestPrinters.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The fake tells the two copy and removal forms apart, as window tests need.
TEST(FakePelmaraDelegate, RecordsWhichCopyAndRemovalFormsWereUsed) {
    FakePelmaraDelegate fake;
    fake.setDeviceFile("/DCIM/a.JPG", "abc");
    fake.setDeviceFile("/DCIM/b.JPG", "de");
    QTemporaryDir local;
    EXPECT_TRUE(fake.clickCopyRemoteFile("/DCIM/a.JPG", local.filePath("x/a.JPG")));
    EXPECT_TRUE(fake.copyRemoteFile("/DCIM/b.JPG", local.filePath("b.JPG")));
    EXPECT_TRUE(fake.launchAfcRemoveFilePath("/DCIM/a.JPG"));
    EXPECT_TRUE(fake.removeFilePath("/DCIM/b.JPG"));
    EXPECT_EQ(fake.callNames(),
              (QStringList{"clickCopyRemoteFile", "copyRemoteFile", "launchAfcRemoveFilePath", "removeFilePath"}));
    EXPECT_EQ(fake.callsOf("copyRemoteFile").first().args.first().toString(), "/DCIM/b.JPG");
    EXPECT_TRUE(QFile::exists(local.filePath("x/a.JPG")));
    EXPECT_TRUE(fake.deviceFiles().isEmpty());
}

TEST(FakePelmaraDelegate, InjectsFailuresCancellationExceptionsAndEvents) {
    FakePelmaraDelegate fake;
    fake.setDeviceFile("/Downloads/1", "1");
    fake.setDeviceFile("/Downloads/2", "2");
    QTemporaryDir local;
    fake.failOperation("copyRemoteFile", "/Downloads/2");
    EXPECT_TRUE(fake.copyRemoteFile("/Downloads/1", local.filePath("1")));
    EXPECT_FALSE(fake.copyRemoteFile("/Downloads/2", local.filePath("2")));

    fake.clearFailures();
    fake.cancelAfter("clickCopyRemoteFile", 1);
    EXPECT_TRUE(fake.clickCopyRemoteFile("/Downloads/1", local.filePath("1")));
    EXPECT_FALSE(fake.clickCopyRemoteFile("/Downloads/2", local.filePath("2")));
    EXPECT_TRUE(fake.isCancelled());
    fake.reset();
    EXPECT_TRUE(fake.clickCopyRemoteFile("/Downloads/2", local.filePath("2")));

    fake.setEraseThrows(true);
    EXPECT_THROW(fake.doErase(), QNPelmaraException);
    fake.setEraseThrows(false);
    fake.setErasePostsEvents(true);
    DeviceEventRecorder recorder(&fake);
    fake.doErase();
    EXPECT_EQ(recorder.events(), (QStringList{"dddd", "ddcd"}));
    EXPECT_TRUE(fake.deviceFiles().isEmpty());
}

TEST(FakePelmaraDelegate, BackupPasswordBehavesLikeADevice) {
    FakePelmaraDelegate fake;
    fake.setBackupEncryption(true, "right");
    int error = 0;
    EXPECT_FALSE(fake.changeBackupPassword("wrong", QString(), &error));
    EXPECT_TRUE(fake.isEncryptBackup());
    EXPECT_TRUE(fake.changeBackupPassword("right", QString(), &error));
    EXPECT_FALSE(fake.isEncryptBackup());
    EXPECT_TRUE(fake.changeBackupPassword(QString(), "right", &error));
    EXPECT_TRUE(fake.isEncryptBackup());
}
