#include "platform/data/Path.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

using namespace platform::path;

namespace {

struct PathCase {
    const char* path;
    const char* last;
    const char* ext;
    const char* noExt;
    const char* parent;
};

const PathCase kPathCases[] = {
    {"/tmp/scratch.tiff", "scratch.tiff", "tiff", "/tmp/scratch", "/tmp"},
    {"/tmp/scratch", "scratch", "", "/tmp/scratch", "/tmp"},
    {"/tmp/", "tmp", "", "/tmp", "/"},
    {"/tmp", "tmp", "", "/tmp", "/"},
    {"/tmp/lock/", "lock", "", "/tmp/lock", "/tmp"},
    {"scratch///", "scratch", "", "scratch", ""},
    {"/", "/", "", "/", "/"},
    {"//", "/", "", "/", "/"},
    {"", "", "", "", ""},
    {"scratch.tiff", "scratch.tiff", "tiff", "scratch", ""},
    {".scratch.tiff", ".scratch.tiff", "tiff", ".scratch", ""},
    {"/tmp/scratch..tiff", "scratch..tiff", "tiff", "/tmp/scratch.", "/tmp"},
    {"scratch.bundle/", "scratch.bundle", "bundle", "scratch", ""},
    {".tiff", ".tiff", "", ".tiff", ""},
    {"a/.b", ".b", "", "a/.b", "a"},
    {"/.b", ".b", "", "/.b", "/"},
    {"file.", "file.", "", "file", ""},
    {"a.b/c", "c", "", "a.b/c", "a.b"},
    {"a//b.c", "b.c", "c", "a/b", "a"},
    {"..", "..", "", "..", ""},
    {"a/..", "..", "", "a/..", "a"},
    {"/PhotoData/Photos.sqlite-wal", "Photos.sqlite-wal", "sqlite-wal", "/PhotoData/Photos", "/PhotoData"},
    {"archive.tar.gz", "archive.tar.gz", "gz", "archive.tar", ""},
};

}  // namespace

TEST(PathText, ComponentAndExtensionTable)
{
    for (const PathCase& c : kPathCases) {
        SCOPED_TRACE(c.path);
        const QString p = QString::fromUtf8(c.path);
        EXPECT_EQ(lastPathComponent(p), QString::fromUtf8(c.last));
        EXPECT_EQ(pathExtension(p), QString::fromUtf8(c.ext));
        EXPECT_EQ(stringByDeletingPathExtension(p), QString::fromUtf8(c.noExt));
        EXPECT_EQ(stringByDeletingLastPathComponent(p), QString::fromUtf8(c.parent));
        EXPECT_FALSE(pathExtension(p).isNull());
        EXPECT_FALSE(lastPathComponent(p).isNull());
    }
}

TEST(PathText, AppendingComponentTable)
{
    const struct {
        const char* path;
        const char* component;
        const char* result;
    } cases[] = {
        {"/tmp", "scratch.tiff", "/tmp/scratch.tiff"},
        {"/tmp/", "scratch.tiff", "/tmp/scratch.tiff"},
        {"/", "scratch.tiff", "/scratch.tiff"},
        {"", "scratch.tiff", "scratch.tiff"},
        {"/tmp", "", "/tmp"},
        {"/tmp/", "", "/tmp"},
        {"", "", ""},
        {"/tmp", "/scratch/", "/tmp/scratch"},
        {"a", "b/c", "a/b/c"},
        {"", "/a", "/a"},
        {"/tmp/", "photos/", "/tmp/photos"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " + " + c.component);
        EXPECT_EQ(stringByAppendingPathComponent(QString::fromUtf8(c.path), QString::fromUtf8(c.component)),
                  QString::fromUtf8(c.result));
    }
}

TEST(PathText, AppendingExtensionTable)
{
    const struct {
        const char* path;
        const char* ext;
        const char* result;  // nullptr: cannot be done
    } cases[] = {
        {"/tmp/scratch.old", "tiff", "/tmp/scratch.old.tiff"},
        {"/tmp/scratch.", "tiff", "/tmp/scratch..tiff"},
        {"/tmp/", "tiff", "/tmp.tiff"},
        {"scratch", "tiff", "scratch.tiff"},
        {"a", "", "a."},
        {"", "tiff", nullptr},
        {"/", "tiff", nullptr},
        {"a", "b/c", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " . " + c.ext);
        const QString r = stringByAppendingPathExtension(QString::fromUtf8(c.path), QString::fromUtf8(c.ext));
        if (c.result) {
            EXPECT_EQ(r, QString::fromUtf8(c.result));
        } else {
            EXPECT_TRUE(r.isNull());
        }
    }
}

TEST(SafeJoin, Table)
{
    const QString root = QStringLiteral("/data/root");
    const struct {
        const char* untrusted;
        const char* result;  // nullptr: refused
    } cases[] = {
        {"a", "/data/root/a"},
        {"a/b/c.db", "/data/root/a/b/c.db"},
        {".hidden", "/data/root/.hidden"},
        {"a..b", "/data/root/a..b"},
        {"...", "/data/root/..."},
        {"", nullptr},
        {".", nullptr},
        {"..", nullptr},
        {"../etc/passwd", nullptr},
        {"a/../../b", nullptr},
        {"a/./b", nullptr},
        {"a/..", nullptr},
        {"/etc/passwd", nullptr},
        {"a//b", nullptr},
        {"a/", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.untrusted);
        const auto r = safeJoin(root, QString::fromUtf8(c.untrusted));
        if (c.result) {
            ASSERT_TRUE(r.has_value());
            EXPECT_EQ(*r, QString::fromUtf8(c.result));
            EXPECT_TRUE(isLexicallyInside(root, *r));
        } else {
            EXPECT_FALSE(r.has_value());
        }
    }
    EXPECT_FALSE(safeJoin(root, QStringLiteral("a") + QChar(0) + QStringLiteral("b")).has_value());
    EXPECT_EQ(safeJoin(QStringLiteral("/data/root/"), QStringLiteral("x")).value(), QStringLiteral("/data/root/x"));
    EXPECT_EQ(safeJoin(QStringLiteral("/"), QStringLiteral("x")).value(), QStringLiteral("/x"));
    EXPECT_FALSE(safeJoin(QString(), QStringLiteral("x")).has_value());
}

TEST(SafeJoin, DevicePaths)
{
    const QString root = QStringLiteral("/tmp/k/photos/");
    EXPECT_EQ(safeJoinDevicePath(root, QStringLiteral("/PhotoData/Photos.sqlite")).value(),
              QStringLiteral("/tmp/k/photos/PhotoData/Photos.sqlite"));
    EXPECT_EQ(safeJoinDevicePath(root, QStringLiteral("DCIM/100APPLE")).value(), QStringLiteral("/tmp/k/photos/DCIM/100APPLE"));
    EXPECT_EQ(safeJoinDevicePath(root, QStringLiteral("/")).value(), QStringLiteral("/tmp/k/photos"));
    EXPECT_FALSE(safeJoinDevicePath(root, QString()).has_value());
    EXPECT_FALSE(safeJoinDevicePath(root, QStringLiteral("/../../etc")).has_value());
    EXPECT_FALSE(safeJoinDevicePath(root, QStringLiteral("/PhotoData/../..")).has_value());
    EXPECT_FALSE(safeJoinDevicePath(root, QStringLiteral("/a/./b")).has_value());
}

TEST(SafeJoin, LexicallyInside)
{
    EXPECT_TRUE(isLexicallyInside(QStringLiteral("/r"), QStringLiteral("/r")));
    EXPECT_TRUE(isLexicallyInside(QStringLiteral("/r/"), QStringLiteral("/r//a/b/")));
    EXPECT_FALSE(isLexicallyInside(QStringLiteral("/r"), QStringLiteral("/rx")));
    EXPECT_FALSE(isLexicallyInside(QStringLiteral("/r"), QStringLiteral("/r/../x")));
    EXPECT_FALSE(isLexicallyInside(QStringLiteral("/r"), QStringLiteral("/x")));
    EXPECT_FALSE(isLexicallyInside(QStringLiteral("/r"), QStringLiteral("r/a")));
}

// A tree under a root, and a folder outside that links point at.
class RemoveTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        root = tmp.path() + QStringLiteral("/root");
        outside = tmp.path() + QStringLiteral("/outside");
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/tree/sub")));
        ASSERT_TRUE(QDir().mkpath(outside + QStringLiteral("/keep")));
        write(outside + QStringLiteral("/precious.txt"));
        write(outside + QStringLiteral("/keep/also.txt"));
        write(root + QStringLiteral("/tree/a.txt"));
        write(root + QStringLiteral("/tree/sub/b.txt"));
        ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(),
                            QFile::encodeName(root + QStringLiteral("/tree/sub/toOutside")).constData()), 0);
        ASSERT_EQ(::symlink(QFile::encodeName(outside + QStringLiteral("/precious.txt")).constData(),
                            QFile::encodeName(root + QStringLiteral("/tree/fileLink")).constData()), 0);
    }
    static void write(const QString& path)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    void expectOutsideIntact()
    {
        EXPECT_TRUE(QFile::exists(outside + QStringLiteral("/precious.txt")));
        EXPECT_TRUE(QFile::exists(outside + QStringLiteral("/keep/also.txt")));
    }
    QTemporaryDir tmp;
    QString root;
    QString outside;
};

TEST_F(RemoveTree, RemovesTreeButNeverFollowsLinksInside)
{
    EXPECT_TRUE(removeTreeConfined(root, root + QStringLiteral("/tree")));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/tree")));
    EXPECT_TRUE(QFileInfo::exists(root));
    expectOutsideIntact();
}

TEST_F(RemoveTree, LinkOnTheWayRefused)
{
    EXPECT_FALSE(removeTreeConfined(root, root + QStringLiteral("/tree/sub/toOutside/keep")));
    expectOutsideIntact();
    // The link itself, as the last component, is removed as a link.
    EXPECT_TRUE(removeTreeConfined(root, root + QStringLiteral("/tree/sub/toOutside")));
    EXPECT_FALSE(QFileInfo(root + QStringLiteral("/tree/sub/toOutside")).isSymLink());
    expectOutsideIntact();
}

TEST_F(RemoveTree, OutsideRootRefused)
{
    EXPECT_FALSE(removeTreeConfined(root, root + QStringLiteral("/../outside")));
    EXPECT_FALSE(removeTreeConfined(root, outside));
    EXPECT_FALSE(removeTreeConfined(root, QString()));
    expectOutsideIntact();
}

TEST_F(RemoveTree, MissingPathAndRootItself)
{
    EXPECT_TRUE(removeTreeConfined(root, root + QStringLiteral("/nothing/here")));
    EXPECT_TRUE(removeTreeConfined(root, root + QStringLiteral("/tree/a.txt/below")));
    EXPECT_TRUE(removeTreeConfined(root, root + QStringLiteral("/tree/a.txt")));
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/tree/a.txt")));
    EXPECT_TRUE(removeTreeConfined(root, root));
    EXPECT_FALSE(QFileInfo::exists(root));
    expectOutsideIntact();
}

namespace {

// A chain of `depth` folders "dir/dir/…" below `root`, a file at the bottom
// and a link to `outside` half-way; made one level at a time, since the whole
// path is longer than the system takes in one call.
void makeDeepChain(const QString& root, int depth, const QString& outside)
{
    int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < depth; ++i) {
        ASSERT_EQ(::mkdirat(fd, "dir", 0700), 0);
        if (i == depth / 2) {
            ASSERT_EQ(::symlinkat(QFile::encodeName(outside).constData(), fd, "toOutside"), 0);
        }
        const int next = ::openat(fd, "dir", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        ASSERT_GE(next, 0);
        fd = next;
    }
    const int file = ::openat(fd, "bottom.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    ::close(file);
    ::close(fd);
}

}  // namespace

TEST_F(RemoveTree, RemovesTreesOfAnyDepth)
{
    // 2,000 levels: a path of 8,000 bytes, deeper than a walk that opens one
    // folder per level could hold open.
    makeDeepChain(root + QStringLiteral("/tree/sub"), 2000, outside);
    EXPECT_TRUE(removeTreeConfined(root, root + QStringLiteral("/tree")));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/tree")));
    expectOutsideIntact();

    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/again")));
    makeDeepChain(root + QStringLiteral("/again"), 1000, outside);
    EXPECT_TRUE(removeTreeConfined(root, root));
    EXPECT_FALSE(QFileInfo::exists(root));
    expectOutsideIntact();
}
