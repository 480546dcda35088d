#include "platform/widgets/WindowController.h"

#include "platform/widgets/Button.h"
#include "platform/widgets/SheetCodes.h"

namespace platform {

WindowController::WindowController() = default;

WindowController::~WindowController() {
    if (sheetParent_)
        sheetParent_->detachSilently(this);
    hostAreaGone();
    delete window_.data();
}

QWidget* WindowController::window() {
    if (!window_ && !loading_ && !loaded_) {
        loading_ = true;
        window_ = loadWindow();
        loading_ = false;
        loaded_ = true;
        if (window_) {
            // Its buttons' key equivalents work whether it is a sheet or a window.
            Button::watchKeyEquivalents(window_);
            windowDidLoad();
        }
    }
    return window_;
}

bool WindowController::isWindowLoaded() const {
    return window_ != nullptr;
}

void WindowController::showWindow() {
    QWidget* w = window();
    if (!w)
        return;
    if (!sheetParent_)
        w->show();
    w->raise();
    w->activateWindow();
}

void WindowController::close() {
    if (sheetParent_) {
        sheetParent_->endSheet(this, kSheetReturnBack);
        return;
    }
    if (window_)
        window_->hide();
}

SheetHost* WindowController::sheetParent() const {
    return sheetParent_;
}

void WindowController::endSheetOnParent(int returnCode) {
    if (sheetParent_)
        sheetParent_->endSheet(this, returnCode);
}

QWidget* WindowController::sheetHostArea() {
    return window();
}

}  // namespace platform
