#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

// Each case runs in a child process of its own, since it is about what
// happens when the application object goes away.
class SheetExitTest : public ::testing::TestWithParam<const char*> {};

TEST_P(SheetExitTest, ProcessEndsWithAReleaseStillQueued) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral(SHEET_EXIT_CHILD), {QString::fromUtf8(GetParam())});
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

INSTANTIATE_TEST_SUITE_P(Scenarios, SheetExitTest,
                         ::testing::Values("ended", "released-in-completion", "nested",
                                           "shown-held-by-queue", "quit-after-end"),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

}  // namespace
