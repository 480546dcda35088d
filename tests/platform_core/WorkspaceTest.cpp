#include "platform/core/Workspace.h"
#include "tests/support/ChildProcess.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

#include <unistd.h>

using platform::RunningApplication;
using platform::SystemWorkspace;
using platform::Workspace;

namespace {

std::optional<RunningApplication> findPid(const QList<RunningApplication>& apps, qint64 pid)
{
    for (const auto& app : apps)
        if (app.pid == pid)
            return app;
    return std::nullopt;
}

TEST(Workspace, ListsOurOwnProcess)
{
    SystemWorkspace workspace;
    const auto self = findPid(workspace.runningApplications(), ::getpid());
    ASSERT_TRUE(self.has_value());
    const QString exe = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    EXPECT_EQ(self->executableName, exe);
    ASSERT_GT(exe.size(), 15) << "the name must be longer than the kernel's short name";
    EXPECT_EQ(self->bundleIdentifier, exe);  // whole, not the kernel's 15 bytes
    EXPECT_EQ(self->localizedName, self->bundleIdentifier);
    EXPECT_GT(self->startTime, 0u);
}

TEST(Workspace, ForceTerminateKillsAListedChild)
{
    ChildProcess child;
    ASSERT_TRUE(child.start("sleep", {"30"}));
    SystemWorkspace workspace;
    const auto entry = findPid(workspace.runningApplications(), child.processId());
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->bundleIdentifier, "sleep");
    EXPECT_EQ(entry->executableName, "sleep");

    EXPECT_TRUE(workspace.forceTerminate(*entry));
    ASSERT_TRUE(child.waitForFinished(std::chrono::seconds(10)));
    EXPECT_TRUE(child.killedBySignal());
}

// Names past the kernel's 15 bytes come out whole, whether the program file
// or only the name it was started under carries them.
TEST(Workspace, LongProgramNamesAreListedWhole)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString();
    const std::string copy = copyOfProgram("/bin/sleep", folder, "com.apple.iTunesHelper");
    ASSERT_FALSE(copy.empty());
    const std::string link = folder + "/a-rather-long-program-name";
    ASSERT_EQ(::symlink("/bin/sleep", link.c_str()), 0);
    struct Case {
        std::string program;
        QString identifier;
        QString executable;
    };
    const Case cases[] = {
        {copy, QStringLiteral("com.apple.iTunesHelper"), QStringLiteral("com.apple.iTunesHelper")},
        {link, QStringLiteral("a-rather-long-program-name"), QStringLiteral("sleep")},
        {"sleep", QStringLiteral("sleep"), QStringLiteral("sleep")},
    };
    SystemWorkspace workspace;
    for (const Case& c : cases) {
        ChildProcess child;
        ASSERT_TRUE(child.start(c.program, {"30"}));
        // The name is the new program's once exec has happened.
        std::optional<RunningApplication> entry;
        for (int i = 0; i < 500; ++i) {
            entry = findPid(workspace.runningApplications(), child.processId());
            if (entry && entry->bundleIdentifier == c.identifier)
                break;
            ::usleep(2000);
        }
        ASSERT_TRUE(entry.has_value()) << c.program;
        EXPECT_EQ(entry->bundleIdentifier, c.identifier) << c.program;
        EXPECT_EQ(entry->localizedName, c.identifier) << c.program;
        EXPECT_EQ(entry->executableName, c.executable) << c.program;
    }
}

TEST(Workspace, ForceTerminateKillsNothingForStaleOrBogusEntries)
{
    ChildProcess child;
    ASSERT_TRUE(child.start("sleep", {"30"}));
    SystemWorkspace workspace;
    auto entry = findPid(workspace.runningApplications(), child.processId());
    ASSERT_TRUE(entry.has_value());

    RunningApplication reused = *entry;  // same pid, another process's start time
    reused.startTime += 1;
    RunningApplication bogus;
    bogus.pid = 4194304 + 12345;  // beyond the kernel's pid range
    bogus.startTime = 1;
    RunningApplication group = *entry;
    group.pid = 0;
    RunningApplication everyone = *entry;
    everyone.pid = -1;

    for (const auto& app : {reused, bogus, group, everyone})
        EXPECT_FALSE(workspace.forceTerminate(app)) << app.pid;
    EXPECT_TRUE(child.isRunning());
    EXPECT_FALSE(child.waitForFinished(std::chrono::milliseconds(100)));

    child.kill();
    child.waitForFinished(std::chrono::seconds(10));
    // The listed process is gone now: its entry kills nothing.
    EXPECT_FALSE(workspace.forceTerminate(*entry));
}

class RecordingWorkspace : public Workspace {
public:
    QList<RunningApplication> runningApplications() const override { return {}; }
    bool forceTerminate(const RunningApplication&) override { return false; }
    bool openURL(const QUrl& url) override
    {
        opened = url;
        return true;
    }
    bool revealInFileManager(const QString&) override { return false; }
    QUrl opened;
};

TEST(Workspace, SharedCanBeReplaced)
{
    Workspace& system = Workspace::shared();
    RecordingWorkspace fake;
    Workspace::setShared(&fake);
    EXPECT_EQ(&Workspace::shared(), &fake);
    Workspace::shared().openURL(QUrl("https://example.org/"));
    EXPECT_EQ(fake.opened, QUrl("https://example.org/"));
    Workspace::setShared(nullptr);
    EXPECT_EQ(&Workspace::shared(), &system);
}

TEST(Workspace, RevealRefusesMissingFolders)
{
    SystemWorkspace workspace;
    EXPECT_FALSE(workspace.revealInFileManager(""));
    EXPECT_FALSE(workspace.revealInFileManager("/no/such/folder/file.txt"));
}

}  // namespace
