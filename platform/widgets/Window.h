#pragma once

#include "platform/widgets/SheetHost.h"

#include <QMainWindow>

#include <vector>

class QToolBar;
class QStackedLayout;

namespace platform {

class Window;

class WindowDelegate {
public:
    virtual ~WindowDelegate() = default;
    // Asked before a user close; false keeps the window open.
    virtual bool windowShouldClose(Window* window) { (void)window; return true; }
    // Told when the window is about to close (closeEvent accepted).
    virtual void windowWillClose(Window* window) { (void)window; }
};

// A top-level window: a toolbar area on top and a content area below whose
// content view can be switched. Content views are owned by the window and
// kept (only hidden) while another one is shown. Sheets are laid over the
// content area, so the toolbar stays usable, and switching the content view
// leaves them attached.
class Window : public QMainWindow, public SheetHost {
    Q_OBJECT
public:
    explicit Window(QWidget* parent = nullptr);
    ~Window() override;

    // Always present; items are custom widgets (addWidget / QWidgetAction).
    QToolBar* toolbar() const;

    // Takes ownership of `view`; nullptr shows an empty content area.
    void setContentView(QWidget* view);
    QWidget* contentView() const;
    // The area the content views and the sheets share.
    QWidget* contentArea() const;

    void setDelegate(WindowDelegate* delegate);  // not owned
    WindowDelegate* delegate() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    QWidget* sheetHostArea() override;

private:
    QToolBar* toolbar_ = nullptr;
    QWidget* contentArea_ = nullptr;
    QStackedLayout* stack_ = nullptr;
    QPointer<QWidget> contentView_;
    WindowDelegate* delegate_ = nullptr;
};

}  // namespace platform
