#pragma once

#include "Kestrine/interfaces/QNPelmaraDelegate.h"
#include "Kestrine/shell/AppDelegate.h"
#include "platform/core/Dispatch.h"
#include "platform/widgets/Window.h"

#include <memory>

// The application as main() starts it, on a given device framework, without
// the timer worker and with exit and quit handlers that keep the test running.
// Only for tests that link the shell.
struct LaunchedApp {
    explicit LaunchedApp(std::shared_ptr<QNPelmaraDelegate> framework)
    {
        QNPelmaraDelegate::setDefaultPelmaraDelegate(std::move(framework));
        window = std::make_unique<platform::Window>();
        app = std::make_unique<AppDelegate>(window.get());
        app->setStartsTimerWorker(false);
        app->setExitHandler([](int) {});
        app->setQuitHandler([] {});
        app->applicationWillFinishLaunching();
        window->show();
        app->applicationDidFinishLaunching();
    }

    ~LaunchedApp()
    {
        app.reset();
        window.reset();
        platform::dispatch::drainMainQueue();
        QNPelmaraDelegate::setDefaultPelmaraDelegate(nullptr);
    }

    LaunchedApp(const LaunchedApp&) = delete;
    LaunchedApp& operator=(const LaunchedApp&) = delete;

    std::unique_ptr<platform::Window> window;
    std::unique_ptr<AppDelegate> app;
};
