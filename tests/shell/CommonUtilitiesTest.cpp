#include "Kestrine/shell/QNCommonUtilities.h"
#include "platform/core/NotificationCenter.h"
#include "platform/data/TemporaryDirectory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWidget>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

struct SizeCase {
    std::optional<quint64> bytes;
    const char* text;
};

constexpr quint64 KiB = 1024, MiB = 1024 * KiB, GiB = 1024 * MiB;

class SizeFormat : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SizeFormat, GivesTheShortText)
{
    EXPECT_EQ(QNCommonUtilities::sizeFormat(GetParam().bytes), QString::fromLatin1(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Table, SizeFormat, ::testing::Values(
    SizeCase{std::nullopt, "0kB"},
    SizeCase{0, "0B"},
    SizeCase{1023, "1023B"},
    SizeCase{1024, "1KB"},
    SizeCase{1034, "1KB"},
    SizeCase{1035, "1.01KB"},
    SizeCase{1536, "1.50KB"},
    SizeCase{2047, "1.99KB"},
    SizeCase{5 * MiB + 10 * KiB, "5MB"},
    SizeCase{5 * MiB + 11 * KiB, "5.01MB"},
    SizeCase{MiB + 1023, "1MB"},  // bytes never show below a megabyte
    SizeCase{GiB + 10 * MiB, "1GB"},
    SizeCase{GiB + 11 * MiB, "1.01GB"},
    SizeCase{GiB + 512 * MiB, "1.50GB"},
    SizeCase{4 * GiB - 1, "3.99GB"},  // truncated, not rounded
    SizeCase{1024 * GiB, "1024GB"},
    SizeCase{~0ull, "17179869183.99GB"}));

struct TimeCase {
    std::optional<quint64> seconds;
    const char* text;
};

class TimeFormat : public ::testing::TestWithParam<TimeCase> {};

TEST_P(TimeFormat, GivesHoursMinutesSeconds)
{
    EXPECT_EQ(QNCommonUtilities::strTimeFormat(GetParam().seconds), QString::fromLatin1(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Table, TimeFormat, ::testing::Values(
    TimeCase{std::nullopt, "00:00:00"},
    TimeCase{0, "00:00:00"},
    TimeCase{59, "00:00:59"},
    TimeCase{60, "00:01:00"},
    TimeCase{3599, "00:59:59"},
    TimeCase{3725, "01:02:05"},
    TimeCase{359999, "99:59:59"},
    TimeCase{360000, "100:00:00"},
    TimeCase{3600000 + 61, "1000:01:01"}));

QString uidFolderName()
{
    return QStringLiteral("kestrine-%1").arg(::geteuid());
}

// Points TMPDIR at a fresh base for one test.
class TempBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = qgetenv("TMPDIR");
        base_ = QDir(QString::fromLocal8Bit(saved_)).filePath(
            QStringLiteral("base-%1").arg(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        QDir(base_).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(base_));
        qputenv("TMPDIR", base_.toLocal8Bit());
    }
    void TearDown() override
    {
        qputenv("TMPDIR", saved_);
        QDir(base_).removeRecursively();
    }
    QByteArray saved_;
    QString base_;
};

TEST_F(TempBase, EmptyNameGivesThePrivateTemporaryDirectoryItself)
{
    const QString dir = QNCommonUtilities::tempFolder(QString());
    ASSERT_FALSE(dir.isNull());
    EXPECT_EQ(dir, platform::temporaryDirectory());
    EXPECT_EQ(QNCommonUtilities::tempFolder(QStringLiteral("")), dir);
    EXPECT_TRUE(dir.endsWith(QLatin1Char('/')));
    EXPECT_TRUE(dir.startsWith(base_));
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(dir).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(TempBase, NamedFolderIsCreatedOnceAndGivenAgain)
{
    const QString first = QNCommonUtilities::tempFolder(QStringLiteral(".backup_"));
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first, platform::temporaryDirectory() + QStringLiteral(".backup_"));
    EXPECT_TRUE(QFileInfo(first).isDir());
    QFile marker(first + QStringLiteral("/marker"));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    EXPECT_EQ(QNCommonUtilities::tempFolder(QStringLiteral(".backup_")), first);
    EXPECT_TRUE(QFileInfo::exists(first + QStringLiteral("/marker")));
}

TEST_F(TempBase, AnExistingFileCountsAsExisting)
{
    const QString path = platform::temporaryDirectory() + QStringLiteral("plain");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(QNCommonUtilities::tempFolder(QStringLiteral("plain")), path);
    EXPECT_TRUE(QFileInfo(path).isFile());
}

TEST_F(TempBase, ALinkCountsByWhatItPointsAt)
{
    const QString tmp = platform::temporaryDirectory();
    const QString target = base_ + QStringLiteral("/target");
    ASSERT_TRUE(QDir().mkpath(target));
    ASSERT_TRUE(QFile::link(target, tmp + QStringLiteral("linked")));
    EXPECT_EQ(QNCommonUtilities::tempFolder(QStringLiteral("linked")), tmp + QStringLiteral("linked"));

    // Nothing at the far end: not a folder, and none can be made there.
    const QString gone = base_ + QStringLiteral("/gone");
    ASSERT_TRUE(QFile::link(gone, tmp + QStringLiteral("dangling")));
    EXPECT_TRUE(QNCommonUtilities::tempFolder(QStringLiteral("dangling")).isNull());
    EXPECT_FALSE(QFileInfo::exists(gone));
}

// What stands at the per-user name is used only when it is our own private folder.
TEST_F(TempBase, APlainFileOrSymlinkInPlaceOfTheFolderIsNotUsed)
{
    const QString fixed = base_ + QLatin1Char('/') + uidFolderName();
    QFile file(fixed);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    QString dir = QNCommonUtilities::tempFolder(QString());
    ASSERT_FALSE(dir.isNull());
    EXPECT_NE(dir, fixed + QLatin1Char('/'));
    EXPECT_TRUE(QFileInfo(dir).isDir());
    EXPECT_TRUE(QFileInfo(fixed).isFile());

    ASSERT_TRUE(QFile::remove(fixed));
    const QString elsewhere = base_ + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, fixed));
    dir = QNCommonUtilities::tempFolder(QStringLiteral("photos"));
    ASSERT_FALSE(dir.isNull());
    EXPECT_FALSE(dir.startsWith(fixed + QLatin1Char('/')));
    EXPECT_FALSE(QFileInfo::exists(elsewhere + QStringLiteral("/photos")));
}

TEST_F(TempBase, PhotoDatabasePathsLieInThePhotosFolderWithoutCreatingIt)
{
    const QString tmp = platform::temporaryDirectory();
    EXPECT_EQ(QNCommonUtilities::localPhotoSqliteFilePath(), tmp + QStringLiteral("photos/Photos.sqlite"));
    EXPECT_EQ(QNCommonUtilities::localPhotoSqliteShmFilePath(), tmp + QStringLiteral("photos/Photos.sqlite-shm"));
    EXPECT_EQ(QNCommonUtilities::localPhotoSqliteWalFilePath(), tmp + QStringLiteral("photos/Photos.sqlite-wal"));
    EXPECT_FALSE(QFileInfo::exists(tmp + QStringLiteral("photos")));
}

TEST(Colours, FixedValuesAndNoSheetBackground)
{
    EXPECT_FALSE(QNCommonUtilities::winBackgroundColor().isValid());
    EXPECT_EQ(QNCommonUtilities::textColor(), QColor::fromRgbF(0.2f, 0.2f, 0.2f, 1.0f));
    EXPECT_EQ(QNCommonUtilities::attachedColor(), QColor::fromRgbF(0.4f, 0.4f, 0.4f, 1.0f));
    EXPECT_EQ(QNCommonUtilities::linkColor(), QColor::fromRgbF(22 / 255.0f, 167 / 255.0f, 242 / 255.0f, 1.0f));
}

TEST(ChildWinAlignCenter, NilWindowLeavesTheChildAlone)
{
    QWidget child;
    child.resize(200, 100);
    child.move(5, 7);
    QNCommonUtilities::childWinAlignCenter(nullptr, &child);
    EXPECT_FALSE(child.isVisible());
    EXPECT_EQ(child.pos(), QPoint(5, 7));
    QNCommonUtilities::childWinAlignCenter(&child, nullptr);  // no crash
}

TEST(ChildWinAlignCenter, CentresTheChildOnTheWindowKeepingItsSize)
{
    QWidget parent;
    parent.setGeometry(100, 100, 600, 400);
    parent.show();
    QWidget child;
    child.resize(200, 100);
    QNCommonUtilities::childWinAlignCenter(&parent, &child);
    EXPECT_TRUE(child.isVisible());
    EXPECT_EQ(child.size(), QSize(200, 100));
    const QPoint offset = child.frameGeometry().center() - parent.frameGeometry().center();
    EXPECT_LE(offset.manhattanLength(), 2);
}

TEST(SetWindowBackground, FillsAChildWithTheColour)
{
    QWidget parent;
    auto* sheet = new QWidget(&parent);
    QNCommonUtilities::setWindowBackground(sheet, QColor(10, 20, 30));
    EXPECT_EQ(sheet->palette().color(QPalette::Window), QColor(10, 20, 30));
    EXPECT_TRUE(sheet->autoFillBackground());
}

TEST(SetWindowBackground, InvalidColourOrNoWindowChangesNothing)
{
    QWidget sheet;
    const QColor before = sheet.palette().color(QPalette::Window);
    QNCommonUtilities::setWindowBackground(&sheet, QNCommonUtilities::winBackgroundColor());
    EXPECT_EQ(sheet.palette().color(QPalette::Window), before);
    EXPECT_FALSE(sheet.autoFillBackground());
    QNCommonUtilities::setWindowBackground(nullptr, QColor(Qt::red));  // no crash
}

TEST(GuardNotifications, EachPostsItsNameWithoutObjectOrInfo)
{
    QStringList seen;
    std::vector<platform::Observation> observations;
    for (const char* name : {"frdd", "ardd", "frdc", "ardc"}) {
        observations.push_back(platform::NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(name), nullptr, [&seen](const platform::Notification& n) {
                EXPECT_EQ(n.object(), nullptr);
                EXPECT_TRUE(n.userInfo().isEmpty());
                seen << n.name();
            }));
    }
    QNCommonUtilities::postForbiddenRevcDeviceDisconnected();
    QNCommonUtilities::postAllowRevcDeviceDisconnected();
    QNCommonUtilities::postForbiddenRevcDeviceConnected();
    QNCommonUtilities::postAllowRevcDeviceConnected();
    EXPECT_EQ(seen, (QStringList{"frdd", "ardd", "frdc", "ardc"}));
}

}  // namespace

#include "platform/core/Localization.h"

namespace {

TEST(Translations, EnglishServesLocalesWithoutTexts)
{
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::German, QLocale::Germany), QLocale(QLocale::English)}) {
        platform::removeTranslations();
        EXPECT_GE(platform::installTranslations(QStringLiteral(":/i18n"), locale), 1) << locale.name().toStdString();
        EXPECT_EQ(platform::localizedString(QStringLiteral("quickScan.title")), QStringLiteral("Quick Scan"))
            << locale.name().toStdString();
    }
    platform::removeTranslations();
    platform::installTranslations(QStringLiteral(":/i18n"), QLocale(QLocale::English));
}

}  // namespace
