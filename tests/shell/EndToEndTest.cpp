#include "Kestrine/shell/AppDelegate.h"
#include "Kestrine/shell/QNPelmaraSettings.h"
#include "platform/core/Dispatch.h"
#include "platform/widgets/Window.h"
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
        QNPelmaraDelegate::setDefaultPelmaraDelegate(device);
        window = std::make_unique<platform::Window>();
        app = std::make_unique<AppDelegate>(window.get());
        app->setStartsTimerWorker(false);
        app->setExitHandler([](int) {});
        app->setQuitHandler([] {});
        app->applicationWillFinishLaunching();
        window->show();
        app->applicationDidFinishLaunching();
    }
    void TearDown() override
    {
        app.reset();
        window.reset();
        QNPelmaraDelegate::setDefaultPelmaraDelegate(nullptr);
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
    std::unique_ptr<platform::Window> window;
    std::unique_ptr<AppDelegate> app;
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
