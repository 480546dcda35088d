/*
 * Checks the figures a summary sheet shows, and blocks workers of the global queue for a test.
 * Each blocked worker shares one state with its HeldWorkers object: it reports its arrival, then
 * sleeps until the destructor opens the state and wakes them all.
 */
#include "tests/managers_tools/ManagersTestSupport.h"

#include "Kestrine/managers/QNRemoveQuickScan.h"
#include "Kestrine/shell/QNCommonUtilities.h"
#include "platform/core/Dispatch.h"

#include <gtest/gtest.h>

void expectSummaryLabels(const QNRemoveQuickScan& s, quint64 remaining, quint64 freed) {
    // The added space ends the match at the size text, so a longer text that merely begins the
    // same way does not pass.
    EXPECT_TRUE(s.labelTotal->stringValue().startsWith(QNCommonUtilities::sizeFormat(remaining) + " "))
        << s.labelTotal->stringValue().toStdString();
    EXPECT_TRUE(s.labelRelease->stringValue().startsWith(QNCommonUtilities::sizeFormat(freed) + " "))
        << s.labelRelease->stringValue().toStdString();
    EXPECT_EQ(s.currentTotalFileSize(), remaining);
    EXPECT_EQ(s.releasedFileSize(), freed);
}

HeldWorkers::HeldWorkers(int workers) {
    for (int i = 0; i < workers; ++i) {
        // Copies the shared pointer, so the state lives on for a worker that wakes after the
        // destructor has returned.
        platform::dispatch::globalAsync([state = state_] {
            std::unique_lock lock(state->mutex);
            ++state->arrived;
            state->cv.notify_all();
            state->cv.wait(lock, [&] { return state->open; });
        });
    }
    std::unique_lock lock(state_->mutex);
    // Gives up after 20 seconds with allHeld_ false if too few workers come free, so callers must
    // check allHeld.
    allHeld_ = state_->cv.wait_for(lock, std::chrono::seconds(20), [&] { return state_->arrived == workers; });
}

HeldWorkers::~HeldWorkers() {
    {
        std::lock_guard lock(state_->mutex);
        state_->open = true;
    }
    state_->cv.notify_all();
}
