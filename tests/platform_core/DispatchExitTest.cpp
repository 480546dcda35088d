#include <QProcess>

#include <gtest/gtest.h>

#include <string>

namespace {

// Each case runs in a child process of its own, since it is about what
// happens when the application object goes away.
class DispatchExitTest : public ::testing::TestWithParam<const char*> {};

TEST_P(DispatchExitTest, ChildExitsCleanly)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral(DISPATCH_EXIT_CHILD), {QString::fromUtf8(GetParam())});
    ASSERT_TRUE(child.waitForStarted());
    // Only a hang detector: a clean exit takes a fraction of this.
    if (!child.waitForFinished(20000)) {
        child.kill();
        child.waitForFinished();
        FAIL() << "child did not exit: " << GetParam();
    }
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, DispatchExitTest,
                         ::testing::Values("dropped-at-exit", "requeue-while-dropped",
                                           "next-application", "worker-during-exit"),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

}  // namespace
