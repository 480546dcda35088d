// End to end: the fake backup tool is started with exactly the erase request, and the exit
// status tells success from every kind of failure.
#include "VelloryFixture.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vellory_test;

namespace {

const std::vector<std::string> kEraseRequest = {"--erase", "--target", "0123abcd-DEVICE"};

class CoreRun : public TempTree, public ::testing::WithParamInterface<PlistForm> {
protected:
    std::string platformApp() const { return (root / "Platform/Helper.app").string(); }
    fs::path makePlatform(const std::string& version, int status = 0)
    {
        return makeApp("Platform/Helper.app", version, GetParam(), status);
    }
};

TEST_P(CoreRun, PlatformCopyGetsExactlyTheEraseRequest)
{
    const fs::path platform = makePlatform("12.4.0");
    const fs::path second = makeApp("Second.app", "12.4.0", GetParam());
    Vellory v({"/bin/Vellory", "--target", "0123abcd-DEVICE", "-backuppath", second.string()}, platformApp());
    EXPECT_EQ(v.run(), 0);
    EXPECT_EQ(recordedArguments(platform), kEraseRequest);
    EXPECT_FALSE(ran(second));
}

TEST_P(CoreRun, NewerSecondCopyRunsInstead)
{
    const fs::path platform = makePlatform("12.9");
    const fs::path second = makeApp("Second.app", "12.10", GetParam());
    Vellory v({"/bin/Vellory", "-backuppath", second.string(), "--target", "0123abcd-DEVICE"}, platformApp());
    EXPECT_EQ(v.run(), 0);
    EXPECT_EQ(recordedArguments(second), kEraseRequest);
    EXPECT_FALSE(ran(platform));
}

TEST_P(CoreRun, IdentifierReachesTheToolUntouchedByAnyShell)
{
    const fs::path platform = makePlatform("1");
    const std::string id = "a b;touch '" + (root / "pwned").string() + "' $(id) *";
    Vellory v({"/bin/Vellory", "--target", id}, platformApp());
    EXPECT_EQ(v.run(), 0);
    EXPECT_EQ(recordedArguments(platform), (std::vector<std::string>{"--erase", "--target", id}));
    EXPECT_FALSE(fs::exists(root / "pwned"));
}

TEST_P(CoreRun, ToolFailureIsPassedOn)
{
    const fs::path platform = makePlatform("1", 3);
    Vellory v({"/bin/Vellory", "--target", "dev"}, platformApp());
    EXPECT_EQ(v.run(), 3);
    EXPECT_TRUE(ran(platform));
}

TEST_P(CoreRun, ToolEndedBySignalIsAFailure)
{
    const fs::path tool = root / "Platform/Helper.app" / AppleMobileBackupSubPath;
    writeFile(root / "Platform/Helper.app/Contents/Info.plist",
              GetParam() == PlistForm::Xml ? xmlInfoPlist("1") : binaryInfoPlist("1"));
    writeTool(tool, 0, "kill -TERM $$\n");
    Vellory v({"/bin/Vellory", "--target", "dev"}, platformApp());
    EXPECT_EQ(v.run(), 128 + SIGTERM);
}

TEST_P(CoreRun, NoTargetStartsNothingAndFails)
{
    const fs::path platform = makePlatform("1");
    for (const std::vector<std::string>& args : {std::vector<std::string>{"/bin/Vellory"},
                                                 {"/bin/Vellory", "--target"},
                                                 {"/bin/Vellory", "--target", ""}}) {
        Vellory v(args, platformApp());
        EXPECT_FALSE(v.isPrepared());
        EXPECT_EQ(v.run(), vellory::kExitNoTarget);
    }
    EXPECT_FALSE(ran(platform));
}

TEST_P(CoreRun, NoCopyFails)
{
    Vellory v({"/bin/Vellory", "--target", "dev", "-backuppath", (root / "missing").string()}, platformApp());
    EXPECT_EQ(v.run(), vellory::kExitNoBackupTool);
}

TEST_P(CoreRun, ChosenFolderRunsNothing)
{
    // The platform copy is a folder and wins the tie; the older second copy must not run either.
    writeFile(root / "Platform/Helper.app/Contents/Info.plist", xmlInfoPlist("5"));
    fs::create_directories(root / "Platform/Helper.app" / AppleMobileBackupSubPath);
    const fs::path second = makeApp("Second.app", "4", GetParam());
    Vellory v({"/bin/Vellory", "--target", "dev", "-backuppath", second.string()}, platformApp());
    ASSERT_TRUE(v.isPrepared());
    EXPECT_EQ(v.run(), vellory::kExitCannotStart);
    EXPECT_FALSE(ran(second));
}

TEST_P(CoreRun, ChosenFileWithoutExecutePermissionRunsNothing)
{
    const fs::path platform = makePlatform("1");
    fs::permissions(platform, fs::perms::owner_read | fs::perms::owner_write);
    Vellory v({"/bin/Vellory", "--target", "dev"}, platformApp());
    EXPECT_EQ(v.run(), vellory::kExitCannotStart);
    EXPECT_FALSE(ran(platform));
}

TEST_P(CoreRun, ExecutableThatCannotBeLoadedEndsInOrder)
{
    // Marked executable but no program the loader can start.
    const fs::path tool = root / "Platform/Helper.app" / AppleMobileBackupSubPath;
    writeFile(tool, std::string("\x7f" "ELF garbage", 12));
    fs::permissions(tool, fs::perms::owner_all);
    Vellory v({"/bin/Vellory", "--target", "dev"}, platformApp());
    EXPECT_EQ(v.run(), vellory::kExitCannotStart);
}

INSTANTIATE_TEST_SUITE_P(Plist, CoreRun, ::testing::Values(PlistForm::Xml, PlistForm::Binary),
                         [](const auto& info) { return info.param == PlistForm::Xml ? "Xml" : "Binary"; });

// ---- The built executable; its platform path does not exist on this system ----

class Executable : public TempTree {
protected:
    void SetUp() override
    {
        TempTree::SetUp();
        if (vellory::existsAtPath(std::string(AppleMobileDeviceHelperFilePath) + "/" + AppleMobileBackupSubPath))
            GTEST_SKIP() << "a platform copy of the backup tool is installed here";
    }

    // Runs the built tool with its output captured; answers its exit status.
    int runTool(const std::vector<std::string>& arguments)
    {
        const std::string out = (root / "stdout").string();
        const std::string err = (root / "stderr").string();
        std::vector<std::string> all{VELLORY_EXECUTABLE};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (o < 0 || e < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0)
                ::_exit(250);
            ::execv(argv[0], argv.data());
            ::_exit(251);
        }
        int status = 0;
        if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
            return -1;
        return WEXITSTATUS(status);
    }

    void expectSilent()
    {
        EXPECT_EQ(fs::file_size(root / "stdout"), 0u);
        EXPECT_EQ(fs::file_size(root / "stderr"), 0u);
    }
};

TEST_F(Executable, SecondCopyRunsWithTheEraseRequestOnly)
{
    const fs::path second = makeApp("Second.app", "12.4.0", PlistForm::Binary);
    EXPECT_EQ(runTool({"--target", "0123abcd-DEVICE", "-backuppath", second.string()}), 0);
    EXPECT_EQ(recordedArguments(second), kEraseRequest);
    expectSilent();
}

TEST_F(Executable, TargetValueCanLookLikeAnOption)
{
    const fs::path second = makeApp("Second.app", "1", PlistForm::Xml);
    EXPECT_EQ(runTool({"--target", "-backuppath", second.string()}), 0);
    EXPECT_EQ(recordedArguments(second), (std::vector<std::string>{"--erase", "--target", "-backuppath"}));
}

TEST_F(Executable, ToolFailureIsPassedOn)
{
    const fs::path second = makeApp("Second.app", "1", PlistForm::Xml, 5);
    EXPECT_EQ(runTool({"-backuppath", second.string(), "--target", "dev"}), 5);
    EXPECT_TRUE(ran(second));
    expectSilent();
}

TEST_F(Executable, NoTargetFailsSilently)
{
    const fs::path second = makeApp("Second.app", "1");
    EXPECT_EQ(runTool({"-backuppath", second.string()}), vellory::kExitNoTarget);
    EXPECT_FALSE(ran(second));
    expectSilent();
    EXPECT_EQ(runTool({"-backuppath", second.string(), "--target"}), vellory::kExitNoTarget);
    EXPECT_FALSE(ran(second));
}

TEST_F(Executable, NoCopyFailsSilently)
{
    EXPECT_EQ(runTool({"--target", "dev"}), vellory::kExitNoBackupTool);
    expectSilent();
    EXPECT_EQ(runTool({"--target", "dev", "-backuppath", (root / "missing").string()}), vellory::kExitNoBackupTool);
}

TEST_F(Executable, FolderGivenAsSecondCopyRunsNothing)
{
    fs::create_directories(root / "Dir.app" / AppleMobileBackupSubPath);
    EXPECT_EQ(runTool({"--target", "dev", "-backuppath", (root / "Dir.app" / AppleMobileBackupSubPath).string()}),
              vellory::kExitCannotStart);
    expectSilent();
}

} // namespace
