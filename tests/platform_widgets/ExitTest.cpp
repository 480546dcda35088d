#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each case runs in a child process of its own, since it is about what
// happens when the application object goes away.
class SheetExitTest : public ::testing::TestWithParam<const char*> {};

TEST_P(SheetExitTest, ProcessEndsWithAReleaseStillQueued)
{
    EXPECT_TRUE(exitsCleanly(SHEET_EXIT_CHILD, GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Scenarios, SheetExitTest,
                         ::testing::Values("ended", "released-in-completion", "nested",
                                           "shown-held-by-queue", "quit-after-end"),
                         scenarioTestName);

}  // namespace
