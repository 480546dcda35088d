#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each case runs in a child process of its own, since it is about what
// happens when the application object goes away.
class DispatchExitTest : public ::testing::TestWithParam<const char*> {};

TEST_P(DispatchExitTest, ChildExitsCleanly)
{
    EXPECT_TRUE(exitsCleanly(DISPATCH_EXIT_CHILD, GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Scenarios, DispatchExitTest,
                         ::testing::Values("dropped-at-exit", "requeue-while-dropped",
                                           "next-application", "worker-during-exit"),
                         scenarioTestName);

}  // namespace
