// Ends the way an application does: sheets are begun and ended, their last
// release is still queued, and the application object goes away without
// anything being drained. Exits with 0 once every controller is gone.
#include "platform/core/Dispatch.h"
#include "platform/widgets/Window.h"
#include "platform/widgets/WindowController.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>
#include <memory>

using namespace platform;

namespace {

int alive = 0;

class Panel : public WindowController {
public:
    Panel() { ++alive; }
    ~Panel() override { --alive; }

protected:
    QWidget* loadWindow() override {
        auto* w = new QWidget;
        w->resize(240, 120);
        auto* layout = new QVBoxLayout(w);
        layout->addWidget(new QPushButton(QStringLiteral("Back"), w));
        return w;
    }
};

// Answers the exit status main returns while the application still exists.
int run(QApplication& app, const char* scenario) {
    Window window;
    window.resize(640, 480);
    window.setContentView(new QPushButton(QStringLiteral("Home")));
    window.show();
    QApplication::processEvents();

    if (std::strcmp(scenario, "ended") == 0) {
        auto panel = std::make_shared<Panel>();
        window.beginSheet(panel.get());
        window.endSheet(panel.get(), 0);
    } else if (std::strcmp(scenario, "released-in-completion") == 0) {
        auto holder = std::make_shared<std::shared_ptr<Panel>>(std::make_shared<Panel>());
        window.beginSheet(holder->get(), [holder](int) { holder->reset(); });
        (*holder)->endSheetOnParent(0);
    } else if (std::strcmp(scenario, "nested") == 0) {
        auto outer = std::make_shared<Panel>();
        auto inner = std::make_shared<Panel>();
        window.beginSheet(outer.get());
        outer->beginSheet(inner.get());
        window.endSheet(outer.get(), 0);
    } else if (std::strcmp(scenario, "shown-held-by-queue") == 0) {
        // Still up at exit; a queued call holds the controller.
        auto panel = std::make_shared<Panel>();
        window.beginSheet(panel.get());
        dispatch::mainAsync([panel] {});
    } else if (std::strcmp(scenario, "quit-after-end") == 0) {
        // One turn of the loop ends the sheet and quits, as a Quit command
        // right after a sheet was closed does.
        auto panel = std::make_shared<Panel>();
        window.beginSheet(panel.get());
        QTimer::singleShot(0, [&] {
            window.endSheet(panel.get(), 0);
            panel.reset();
            QCoreApplication::quit();
        });
        return app.exec();
    } else {
        std::fprintf(stderr, "unknown scenario\n");
        return 2;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* scenario = argc > 1 ? argv[1] : "";
    int status = 0;
    {
        QApplication app(argc, argv);
        status = run(app, scenario);
    }
    if (status == 0 && alive != 0) {
        std::fprintf(stderr, "%d controller(s) never released\n", alive);
        status = 3;
    }
    return status;
}
