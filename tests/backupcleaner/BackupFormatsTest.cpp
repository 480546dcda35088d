#include "frameworks/QNBackupCleaner/QNBackupFormats.h"
#include "frameworks/QNBackupCleaner/QNBackupManifest.h"
#include "frameworks/QNBackupCleaner/QNBinaryCookies.h"
#include "frameworks/QNPelmara/QNBackupLayout.h"
#include "platform/data/KeyedArchiver.h"
#include "tests/support/RawPlist.h"
#include "tools/QNBackupFolderWriter.h"

#include <QRandomGenerator>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

QNBinaryCookies::Cookie cookie(const char* domain, const char* name, const char* value)
{
    QNBinaryCookies::Cookie c;
    c.domain = QString::fromUtf8(domain);
    c.name = QString::fromUtf8(name);
    c.path = QStringLiteral("/");
    c.value = QString::fromUtf8(value);
    c.flags = 5;
    c.created = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), QTimeZone::utc());
    c.expires = c.created.addYears(1);
    return c;
}

}  // namespace

TEST(BinaryCookies, RoundTripAndRemoval)
{
    const QByteArray bytes = QNBinaryCookies::build({cookie(".a.org", "sid", "one"), cookie("b.com", "t", "two"), cookie(".c.net", "x", "three")}, 2);
    auto file = QNBinaryCookies::parse(bytes);
    ASSERT_TRUE(file);
    ASSERT_EQ(file->pages.size(), 2);
    const auto& first = file->pages.at(0).at(0);
    EXPECT_EQ(first.domain, QStringLiteral(".a.org"));
    EXPECT_EQ(first.value, QStringLiteral("one"));
    EXPECT_EQ(first.flags, 5u);
    EXPECT_EQ(first.expires, QDateTime(QDate(2027, 1, 2), QTime(3, 4, 5), QTimeZone::utc()));
    // The same bytes come back; removing the second page's only cookie drops the page.
    EXPECT_EQ(QNBinaryCookies::serialize(*file), bytes);
    file->pages[1].clear();
    const QByteArray smaller = QNBinaryCookies::serialize(*file);
    EXPECT_FALSE(smaller.contains("three"));
    auto again = QNBinaryCookies::parse(smaller);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->pages.size(), 1);
    EXPECT_EQ(again->trailer, file->trailer);
}

TEST(BinaryCookies, MalformedFilesAreRefused)
{
    const QByteArray good = QNBinaryCookies::build({cookie(".a.org", "sid", "one"), cookie("b.com", "t", "two")});
    // Every truncation, and random damage to every byte of the header and first cookie.
    for (int n = 0; n < good.size() - 12; ++n)
        (void)QNBinaryCookies::parse(good.left(n));
    QRandomGenerator rng(7);
    for (int i = 0; i < 4000; ++i) {
        QByteArray bad = good;
        bad[int(rng.bounded(qMin<qsizetype>(bad.size(), 140)))] = char(rng.bounded(256));
        (void)QNBinaryCookies::parse(bad);
    }
    EXPECT_FALSE(QNBinaryCookies::parse(QByteArray("cook\x7f\xff\xff\xff")));
    EXPECT_FALSE(QNBinaryCookies::parse(QByteArray("kooc")));
    EXPECT_TRUE(QNBinaryCookies::parse(good));
}

TEST(BackupFormats, NoteBodiesAndAttributedBodies)
{
    const QString text = QStringLiteral("Shopping list\neggs, flour – and lemons");
    EXPECT_EQ(QNBackupFormats::noteBodyText(QNBackupFormats::makeNoteBody(text)), text);
    const QString longText(70000, QLatin1Char('z'));
    for (const QString& t : {QStringLiteral("ok"), QString(200, QLatin1Char('y')), longText})
        EXPECT_EQ(QNBackupFormats::attributedBodyText(QNBackupFormats::makeAttributedBody(t)), t);
    // Damaged input answers nothing, never reads past its end.
    const QByteArray body = QNBackupFormats::makeAttributedBody(QString(300, QLatin1Char('q')));
    for (int n = 0; n < body.size() - 40; ++n)
        EXPECT_TRUE(QNBackupFormats::attributedBodyText(body.left(n)).size() <= 300);
    const QByteArray note = QNBackupFormats::makeNoteBody(text);
    for (int n = 0; n < note.size(); ++n)
        EXPECT_TRUE(QNBackupFormats::noteBodyText(note.left(n)).isEmpty());
    EXPECT_TRUE(QNBackupFormats::gunzip(QByteArray("not gzip")).isNull());
    // A small bomb stays within the output bound.
    EXPECT_TRUE(QNBackupFormats::gunzip(QNBackupFormats::gzip(QByteArray(4 * 1024 * 1024, 0)), 1024 * 1024).isNull());
    EXPECT_EQ(QNBackupFormats::fromMacTime(0), QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc()));
    // Nanoseconds and seconds name the same moment.
    EXPECT_EQ(QNBackupFormats::fromMacTime(8e17), QNBackupFormats::fromMacTime(8e8));
}

TEST(BackupManifest, FileIDsAndFileRecords)
{
    struct Case {
        const char* domain;
        const char* path;
        const char* id;
    };
    // SHA-1 of "<domain>-<path>".
    for (const Case& c : {Case{"HomeDomain", "Library/SMS/sms.db", "3d0d7e5fb2ce288813306e4d4636395e047a3d28"},
                          Case{"HomeDomain", "Library/CallHistoryDB/CallHistory.storedata", "5a4935c78a5255723f707230a451d79c540d2741"},
                          Case{"AppDomainGroup-group.com.apple.notes", "NoteStore.sqlite", "4f98687d8ab0d6d1a371110e6b7300f6e465bef2"}})
        EXPECT_EQ(QNBackupFolderWriter::fileID(QString::fromLatin1(c.domain), QString::fromLatin1(c.path)), QString::fromLatin1(c.id));
    for (const char* bad : {"", "3d0d7e5fb2ce288813306e4d4636395e047a3d2", "3d0d7e5fb2ce288813306e4d4636395e047a3d28a",
                            "../../../../../../../../../../etc/passwd", "3d0d7e5fb2ce288813306e4d4636395e047a3d2g"})
        EXPECT_FALSE(QNBackupManifest::isValidFileID(QString::fromLatin1(bad))) << bad;

    const QByteArray record = platform::KeyedArchiver::archivedDataWithRootObject(
        QVariantMap{{QStringLiteral("Size"), 10}, {QStringLiteral("LastModified"), 10}, {QStringLiteral("Mode"), 0100644},
                    {QStringLiteral("InodeNumber"), 10}});
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1800000000, QTimeZone::utc());
    const QVariantMap patched = platform::KeyedUnarchiver::unarchiveObjectWithData(QNBackupManifest::patchFileRecord(record, 4242, when)).toMap();
    EXPECT_EQ(patched.value(QStringLiteral("Size")).toLongLong(), 4242);
    EXPECT_EQ(patched.value(QStringLiteral("LastModified")).toLongLong(), 1800000000);
    // A value the archive shared between keys stays with the other keys.
    EXPECT_EQ(patched.value(QStringLiteral("InodeNumber")).toLongLong(), 10);
    EXPECT_EQ(patched.value(QStringLiteral("Mode")).toLongLong(), 0100644);
    // A file record of the device's own class keeps its numbers inline.
    QNBackupLayout::FileRecord file;
    file.relativePath = QStringLiteral("Library/SMS/sms.db");
    file.size = 10;
    file.lastModified = 10;
    file.inode = 10;
    file.mode = 0100644;
    const auto decoded = QNBackupLayout::decodeFileRecord(QNBackupManifest::patchFileRecord(QNBackupLayout::encodeFileRecord(file), 4242, when));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->size, 4242);
    EXPECT_EQ(decoded->lastModified, 1800000000);
    EXPECT_EQ(decoded->inode, 10);
    EXPECT_EQ(decoded->mode, 0100644);
    EXPECT_EQ(decoded->relativePath, file.relativePath);

    for (const QByteArray& bad : {QByteArray(), QByteArray("bplist00"), record.left(record.size() / 2), QByteArray(64, 'x'),
                                  exponentialPlist()})
        EXPECT_TRUE(QNBackupManifest::patchFileRecord(bad, 1, when).isNull());
}
