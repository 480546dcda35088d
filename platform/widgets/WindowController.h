#pragma once

#include "platform/widgets/SheetHost.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace platform {

// Base of every window controller. A subclass builds its window from its own
// .ui file in loadWindow():
//
//     QWidget* loadWindow() override {
//         auto* w = new QWidget;
//         ui.setupUi(w);          // Ui::QNRemoveJunk from uic
//         return w;
//     }
//
// window() loads it lazily, once, and then calls windowDidLoad(). The
// controller owns its window (also while it is shown as a sheet).
// Controllers that workers keep alive are made with std::make_shared.
class WindowController : public QObject,
                         public SheetHost,
                         public std::enable_shared_from_this<WindowController> {
    Q_OBJECT
public:
    WindowController();
    ~WindowController() override;

    QWidget* window();
    bool isWindowLoaded() const;

    // Shows the window on its own (not as a sheet) and raises it.
    void showWindow();
    // Hides the window. A controller shown as a sheet is ended on its sheet
    // parent with kSheetReturnBack.
    void close();

    // The host this controller is attached to as a sheet (shown or queued).
    SheetHost* sheetParent() const;
    bool isSheet() const { return sheetParent() != nullptr; }
    // sheetParent()->endSheet(this, code); a no-op when not attached.
    void endSheetOnParent(int returnCode);

protected:
    virtual QWidget* loadWindow() = 0;
    virtual void windowDidLoad() {}

    QWidget* sheetHostArea() override;

private:
    friend class SheetHost;
    QPointer<QWidget> window_;
    bool loading_ = false;
    bool loaded_ = false;
    SheetHost* sheetParent_ = nullptr;
};

}  // namespace platform
