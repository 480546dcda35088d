#include "platform/data/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using platform::temporaryDirectory;
using platform::temporaryDirectoryIn;

namespace {

mode_t modeOf(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode;
}

class TempDir : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(base.isValid());
        stem = base.path() + QStringLiteral("/kestrine-") + QString::number(::geteuid());
    }
    // The answer must be a private folder of ours that is not the given stand-in.
    void expectFallback(const QString& got)
    {
        ASSERT_FALSE(got.isNull());
        EXPECT_TRUE(got.startsWith(stem + QStringLiteral("-")));
        EXPECT_TRUE(got.endsWith(u'/'));
        const mode_t m = modeOf(got.chopped(1));
        EXPECT_TRUE(S_ISDIR(m));
        EXPECT_EQ(m & 07777, 0700u);
        // The same fallback is reused while it stays sound.
        EXPECT_EQ(temporaryDirectoryIn(base.path()), got);
    }
    QTemporaryDir base;
    QString stem;
};

}  // namespace

TEST_F(TempDir, CreatesPrivateFolderWithTrailingSlash)
{
    const QString dir = temporaryDirectoryIn(base.path());
    EXPECT_EQ(dir, stem + QStringLiteral("/"));
    const mode_t m = modeOf(stem);
    EXPECT_TRUE(S_ISDIR(m));
    EXPECT_EQ(m & 07777, 0700u);
    EXPECT_EQ(temporaryDirectoryIn(base.path() + QStringLiteral("/")), dir);
}

TEST_F(TempDir, CreatedPrivateEvenUnderOpenUmask)
{
    const mode_t old = ::umask(0);
    const QString dir = temporaryDirectoryIn(base.path());
    ::umask(old);
    EXPECT_EQ(dir, stem + QStringLiteral("/"));
    EXPECT_EQ(modeOf(stem) & 07777, 0700u);
}

TEST_F(TempDir, SymlinkInPlaceIsRefused)
{
    QTemporaryDir elsewhere;
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere.path()).constData(), QFile::encodeName(stem).constData()), 0);
    expectFallback(temporaryDirectoryIn(base.path()));
    EXPECT_TRUE(QFileInfo(stem).isSymLink());  // left alone
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
}

TEST_F(TempDir, PlainFileInPlaceIsRefused)
{
    QFile f(stem);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    expectFallback(temporaryDirectoryIn(base.path()));
    EXPECT_TRUE(QFileInfo(stem).isFile());
}

TEST_F(TempDir, WiderModeIsRefusedAndLeftAlone)
{
    ASSERT_EQ(::mkdir(QFile::encodeName(stem).constData(), 0700), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(stem).constData(), 0755), 0);
    expectFallback(temporaryDirectoryIn(base.path()));
    EXPECT_EQ(modeOf(stem) & 07777, 0755u);
}

TEST_F(TempDir, AnotherUsersFolderIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a folder owned by someone else";
    ASSERT_EQ(::mkdir(QFile::encodeName(stem).constData(), 0700), 0);
    ASSERT_EQ(::chown(QFile::encodeName(stem).constData(), 54321, 54321), 0);
    expectFallback(temporaryDirectoryIn(base.path()));
}

TEST_F(TempDir, FollowsTmpdirAndRefusesRelativeBase)
{
    const QByteArray old = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(base.path()));
    EXPECT_EQ(temporaryDirectory(), stem + QStringLiteral("/"));
    qputenv("TMPDIR", "relative/dir");
    EXPECT_TRUE(temporaryDirectory().startsWith(QStringLiteral("/tmp/kestrine-")));
    if (old.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", old);
    EXPECT_TRUE(temporaryDirectoryIn(QStringLiteral("relative")).isNull());
}
