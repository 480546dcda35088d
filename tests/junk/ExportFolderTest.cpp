#include "Kestrine/scan/QNExportFolder.h"
#include "platform/core/UserDefaults.h"
#include "platform/core/Workspace.h"
#include "platform/widgets/Alert.h"
#include "tests/junk/JunkTestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

bool writeFile(const QString& path, const QByteArray& contents) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(contents) == contents.size();
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every entry below `root`, relative to it, sorted.
QStringList everything(const QString& root) {
    QStringList all;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        all << QDir(root).relativeFilePath(it.next());
    all.sort();
    return all;
}

}  // namespace

TEST(QNExportFolder, DatedFolderNameAndNumberedNames) {
    EXPECT_EQ(QNExportFolder::datedFolderName(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5))), "20260102-030405");
    struct Case {
        QString name;
        int number;
        QString want;
    };
    const Case cases[] = {
        {"a.txt", 1, "a.txt"},        {"a.txt", 2, "a (2).txt"},   {"a.tar.gz", 3, "a.tar (3).gz"},
        {"README", 2, "README (2)"},  {".profile", 2, ".profile (2)"}, {"file.", 2, "file. (2)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QNExportWriter::numberedName(c.name, c.number), c.want) << c.name.toStdString();
}

TEST(QNExportWriter, NamesAlreadyTakenGetTheNextNumberAndNothingIsLost) {
    QTemporaryDir dir;
    // The first export of the second: two entries of one name.
    QNExportWriter first(dir.path());
    const auto copy = [](QByteArray contents) {
        return [contents](const QString& local) { return writeFile(local, contents); };
    };
    EXPECT_EQ(first.exportFile("a.txt", copy("one")), dir.path() + "/a.txt");
    EXPECT_EQ(first.exportFile("a.txt", copy("two")), dir.path() + "/a (2).txt");
    // Another export in the same second writes into the same dated folder.
    QNExportWriter second(dir.path());
    EXPECT_EQ(second.exportFile("a.txt", copy("three")), dir.path() + "/a (3).txt");
    EXPECT_EQ(second.exportFile("b", copy("four")), dir.path() + "/b");
    EXPECT_EQ(readFile(dir.path() + "/a.txt"), "one");
    EXPECT_EQ(readFile(dir.path() + "/a (2).txt"), "two");
    EXPECT_EQ(readFile(dir.path() + "/a (3).txt"), "three");
    // A failed copy leaves nothing, not even its temporary file.
    EXPECT_FALSE(second.exportFile("c", [](const QString& local) { writeFile(local, "half"); return false; }));
    EXPECT_EQ(everything(dir.path()), (QStringList{"a (2).txt", "a (3).txt", "a.txt", "b"}));
}

TEST(QNExportWriter, ACopyIsWrittenUnderATemporaryNameUntilComplete) {
    QTemporaryDir dir;
    QNExportWriter writer(dir.path());
    QString seen;
    const auto result = writer.exportFile("photo.jpg", [&](const QString& local) {
        seen = local;
        // Half-way: the final name is not there yet.
        EXPECT_FALSE(QFileInfo::exists(dir.path() + "/photo.jpg"));
        return writeFile(local, "jpeg");
    });
    ASSERT_TRUE(result);
    EXPECT_NE(seen, *result);
    EXPECT_EQ(QFileInfo(seen).absolutePath(), dir.path());
    EXPECT_FALSE(QFileInfo::exists(seen));
    EXPECT_EQ(readFile(*result), "jpeg");
}

TEST(QNExportWriter, ALinkAlreadyInTheFolderIsNeitherFollowedNorReplaced) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("out"));
    ASSERT_TRUE(writeFile(dir.path() + "/outside.txt", "keep"));
    ASSERT_TRUE(QFile::link(dir.path() + "/outside.txt", dir.path() + "/out/a.txt"));
    QNExportWriter writer(dir.path() + "/out");
    EXPECT_EQ(writer.exportFile("a.txt", [](const QString& l) { return writeFile(l, "new"); }),
              dir.path() + "/out/a (2).txt");
    EXPECT_EQ(readFile(dir.path() + "/outside.txt"), "keep");
    EXPECT_TRUE(QFileInfo(dir.path() + "/out/a.txt").isSymLink());
}

TEST(QNExportWriter, HostileNamesNeverLeaveTheFolder) {
    const QStringList names = hostileNames();
    ASSERT_FALSE(names.isEmpty());
    QTemporaryDir sandbox;
    ASSERT_TRUE(QDir(sandbox.path()).mkpath("root/20260102-030405"));
    const QString folder = sandbox.path() + "/root/20260102-030405";
    QNExportWriter writer(folder);
    for (const QString& name : names) {
        const auto result = writer.exportFile(name, [](const QString& l) { return writeFile(l, "x"); });
        if (result) {
            EXPECT_EQ(QFileInfo(*result).absolutePath(), folder) << name.toStdString();
            EXPECT_TRUE(QFileInfo(*result).isFile());
        }
    }
    for (const QString& path : everything(sandbox.path())) {
        EXPECT_TRUE(path == "root" || path == "root/20260102-030405" || path.startsWith("root/20260102-030405/"))
            << path.toStdString();
        EXPECT_FALSE(path.contains(".kestrine-export-")) << path.toStdString();
    }
}

namespace {

// Documents and Pictures folders of its own that do not exist yet, as in a
// fresh home folder (the user's folders file names them).
struct FreshHome {
    FreshHome() : file(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + "/user-dirs.dirs") {
        saved = readFile(file);
        writeFile(file, QStringLiteral("XDG_DOCUMENTS_DIR=\"%1\"\nXDG_PICTURES_DIR=\"%2\"\n")
                            .arg(dir.filePath("Documents"), dir.filePath("Pictures"))
                            .toLocal8Bit());
    }
    ~FreshHome() { writeFile(file, saved); }
    QString file;
    QByteArray saved;
    QTemporaryDir dir;
};

}  // namespace

class QNExportFolderTest : public ::testing::Test {
protected:
    void SetUp() override { platform::UserDefaults::standard().removeValue("srf"); }
    void TearDown() override { platform::UserDefaults::standard().removeValue("srf"); }
    ScriptedOpenPanel panel;
    QTemporaryDir dir;
    FreshHome home;  // the default folders are made on demand: never the user's own
};

TEST_F(QNExportFolderTest, TheRootDefaultsToDocumentsAndTheChoiceIsWrittenBackAtOnce) {
    QNExportFolder folder("srf", QStandardPaths::DocumentsLocation);
    EXPECT_EQ(folder.exportRootDir(), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));

    // Dismissed: nothing changes.
    EXPECT_FALSE(folder.prepareExportDir(nullptr));
    EXPECT_FALSE(platform::UserDefaults::standard().contains("srf"));
    EXPECT_EQ(panel.started, QStringList{QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)});

    panel.answer = dir.path() + "/chosen";
    ASSERT_TRUE(folder.prepareExportDir(nullptr));
    EXPECT_EQ(platform::UserDefaults::standard().string("srf"), dir.path() + "/chosen");
    EXPECT_EQ(folder.exportRootDir(), dir.path() + "/chosen");
    const QString dated = QFileInfo(folder.exportDir()).fileName();
    EXPECT_EQ(QFileInfo(folder.exportDir()).absolutePath(), dir.path() + "/chosen");
    EXPECT_TRUE(QDateTime::fromString(dated, "yyyyMMdd-HHmmss").isValid()) << dated.toStdString();
    EXPECT_TRUE(QFileInfo(folder.exportDir()).isDir());

    // The next window starts from the remembered root.
    QNExportFolder next("srf", QStandardPaths::DocumentsLocation);
    EXPECT_EQ(next.exportRootDir(), dir.path() + "/chosen");
}

namespace {

// A desktop without a file manager, and the alerts raised.
struct NoFileManager : platform::Workspace, platform::AlertPresenter {
    NoFileManager() {
        platform::Workspace::setShared(this);
        platform::AlertPresenter::setShared(this);
    }
    ~NoFileManager() override {
        platform::Workspace::setShared(nullptr);
        platform::AlertPresenter::setShared(nullptr);
    }
    QList<platform::RunningApplication> runningApplications() const override { return {}; }
    bool forceTerminate(const platform::RunningApplication&) override { return false; }
    bool openURL(const QUrl&) override { return false; }
    bool revealInFileManager(const QString& path) override {
        revealed << path;
        return false;
    }
    int runModal(const platform::Alert& alert, QWidget*) override {
        alerts << alert.messageText + " / " + alert.informativeText;
        return 0;
    }
    QStringList revealed, alerts;
};

}  // namespace

// On a fresh home folder the default export folder may not exist yet: it is
// made, so the panel opens on a folder it can choose. A remembered folder
// that is gone is not made again; the panel starts where its path still exists.
TEST_F(QNExportFolderTest, ThePanelAlwaysStartsInAFolderThatExists) {
    for (const auto& [key, location, name] : {std::tuple{"srf", QStandardPaths::DocumentsLocation, "Documents"},
                                              std::tuple{"psrf", QStandardPaths::PicturesLocation, "Pictures"}}) {
        SCOPED_TRACE(name);
        platform::UserDefaults::standard().removeValue(key);
        FreshHome home;  // fresh for each
        const QString expected = home.dir.filePath(name);
        ASSERT_FALSE(QFileInfo::exists(expected));
        panel.started.clear();
        QNExportFolder folder(key, location);
        EXPECT_EQ(folder.exportRootDir(), expected);
        EXPECT_FALSE(folder.prepareExportDir(nullptr));
        EXPECT_EQ(panel.started, QStringList{expected});
        EXPECT_TRUE(QFileInfo(expected).isDir());
        platform::UserDefaults::standard().removeValue(key);
    }

    const QString gone = dir.path() + "/usb-disk/exports";
    platform::UserDefaults::standard().setValue("srf", gone);
    panel.started.clear();
    QNExportFolder remembered("srf", QStandardPaths::DocumentsLocation);
    EXPECT_FALSE(remembered.prepareExportDir(nullptr));
    EXPECT_EQ(panel.started, QStringList{dir.path()});
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/usb-disk"));
}

// "Open" with nothing on the desktop that can show a folder says so, and where.
TEST_F(QNExportFolderTest, OpenWithoutAFileManagerSaysWhereTheFilesAre) {
    NoFileManager desktop;
    panel.answer = dir.path();
    QNExportFolder folder("srf", QStandardPaths::DocumentsLocation);
    ASSERT_TRUE(folder.prepareExportDir(nullptr));
    EXPECT_FALSE(folder.reveal(nullptr));
    EXPECT_EQ(desktop.revealed, QStringList{folder.exportDir()});
    ASSERT_EQ(desktop.alerts.size(), 1);
    EXPECT_TRUE(desktop.alerts.first().contains(folder.exportDir())) << desktop.alerts.first().toStdString();
    EXPECT_TRUE(desktop.alerts.first().startsWith("The export folder could not be opened"));
}
