#include "Kestrine/shell/AppDelegate.h"
#include "Kestrine/shell/QNPelmaraSettings.h"
#include "platform/core/Dispatch.h"
#include "platform/widgets/Window.h"
#include "tests/support/LaunchedApp.h"
#include "tests/support/TempSimulatedDevice.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

// The shell over the simulated device framework: plugging in, trusting,
// unplugging.
class SimulatedDeviceShell : public ::testing::Test {
protected:
    void SetUp() override
    {
        TempSimulatedDevice::Fixture fixture;
        fixture.trusted = false;
        simulated = std::make_unique<TempSimulatedDevice>(fixture);
        ASSERT_TRUE(simulated->isValid());
        simulated->setState(/*attached=*/false, /*trusted=*/false);
        device = simulated->makeDevice();
        launched = std::make_unique<LaunchedApp>(device);
        window = launched->window.get();
        app = launched->app.get();
    }
    void TearDown() override
    {
        launched.reset();
        device.reset();
        platform::dispatch::drainMainQueue();
        QNPelmaraSettings::defaultPelmaraSettings()->clear();
    }
    bool waitFor(const std::function<bool()>& condition)
    {
        return QTest::qWaitFor([&] {
            platform::dispatch::drainMainQueue();
            return condition();
        }, 5000);
    }

    std::unique_ptr<TempSimulatedDevice> simulated;
    std::shared_ptr<QNSimulatedDevice> device;
    std::unique_ptr<LaunchedApp> launched;
    platform::Window* window = nullptr;
    AppDelegate* app = nullptr;
};

TEST_F(SimulatedDeviceShell, PlugInTrustAndUnplug)
{
    EXPECT_EQ(window->contentView(), app->connectIOSView.data());

    simulated->setState(/*attached=*/true, /*trusted=*/false);
    ASSERT_TRUE(waitFor([&] { return window->contentView() == app->deviceTrustView.data(); }));
    EXPECT_FALSE(app->deviceDidConnected());

    simulated->setState(/*attached=*/true, /*trusted=*/true);
    // Either the device's own event or the shell's trust poll completes it.
    ASSERT_TRUE(waitFor([&] {
        app->mainThreadMonitorTrustDevice();
        return app->deviceDidConnected();
    }));
    EXPECT_EQ(window->contentView(), app->click1FreeSpace.data());
    EXPECT_EQ(app->mLabelTotal->stringValue(), QStringLiteral("64GB Total"));
    EXPECT_EQ(app->mLabelUsed->stringValue(), QStringLiteral("48GB Used"));
    EXPECT_EQ(app->mLabelFree->stringValue(), QStringLiteral("16GB Available"));
    EXPECT_EQ(app->mRingProgressBar->progress(), 75);
    EXPECT_EQ(app->mLabelDeviceInfo->stringValue(), QStringLiteral("Test Phone(iPhone 13)"));

    simulated->setState(/*attached=*/false, /*trusted=*/true);
    ASSERT_TRUE(waitFor([&] { return window->contentView() == app->connectIOSView.data(); }));
    EXPECT_FALSE(app->deviceDidConnected());
}

}  // namespace
