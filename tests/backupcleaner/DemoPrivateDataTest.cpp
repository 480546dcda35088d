#include "frameworks/QNBackupCleaner/QNSqliteBackupCleaner.h"
#include "frameworks/QNPelmara/QNDeviceFolder.h"
#include "tools/QNBackupFolderWriter.h"
#include "tools/QNDemoDevice.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The demo device's domains hold every kind in the device's layouts, and some
// fragment apps with more than 1 MiB in their caches.
TEST(DemoPrivateData, DemoDeviceHoldsEveryKind)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    QNDemoDevice::Options options;
    options.messages = 3000;
    QString error;
    ASSERT_TRUE(QNDemoDevice::generate(tmp.filePath(QStringLiteral("device")), options, &error)) << error.toStdString();
    const QNDeviceFolder folder(tmp.filePath(QStringLiteral("device")));

    const auto device = folder.readDevice();
    ASSERT_TRUE(device);
    QStringList ids;
    for (const auto& app : device->value(QStringLiteral("Apps")).toArray())
        ids.append(app.toObject().value(QStringLiteral("CFBundleIdentifier")).toString());
    for (const char* id : {"net.whatsapp.WhatsApp", "com.kik.chat", "com.viber", "jp.naver.line", "com.spotify.client"})
        EXPECT_TRUE(ids.contains(QString::fromLatin1(id))) << id;
    EXPECT_TRUE(ids.contains(QStringLiteral("com.example.trailmap")));  // the existing apps stay
    int bigCaches = 0;
    QDirIterator it(folder.domainsRoot(), {QStringLiteral("blobs.bin")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        bigCaches += it.filePath().contains(QLatin1String("/Library/Caches/")) && it.fileInfo().size() > 1024 * 1024 ? 1 : 0;
    }
    EXPECT_GE(bigCaches, 3);

    ASSERT_TRUE(QNBackupFolderWriter::write(folder.domainsRoot(), tmp.filePath(QStringLiteral("backup")), {}, &error));
    QNSqliteBackupCleaner cleaner;
    cleaner.updateBackupRootDirPath(tmp.filePath(QStringLiteral("backup")));
    const auto msgs = cleaner.searchMessage();
    EXPECT_EQ(msgs.size(), 3000);
    QSet<qint64> chats;
    for (const auto& m : msgs)
        chats.insert(m->value(QStringLiteral("chat_id")).toLongLong());
    EXPECT_EQ(chats.size(), 30);
    for (const auto& list : {cleaner.searchCalendar(), cleaner.searchCallHistory(), cleaner.searchSafariCookie(), cleaner.searchSafariCache(),
                             cleaner.searchSafariHistory(), cleaner.searchNote(), cleaner.searchMessageAttach(), cleaner.searchNoteAttach(),
                             cleaner.searchKik(), cleaner.searchViber(), cleaner.searchLine(), cleaner.searchWhatsApp()})
        EXPECT_FALSE(list.isEmpty());
}
