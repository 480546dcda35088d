#include "platform/widgets/Window.h"

#include "platform/widgets/Button.h"

#include <QCloseEvent>
#include <QStackedLayout>
#include <QToolBar>

namespace platform {

Window::Window(QWidget* parent) : QMainWindow(parent) {
    toolbar_ = new QToolBar(this);
    toolbar_->setObjectName(QStringLiteral("windowToolbar"));
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    toolbar_->setContextMenuPolicy(Qt::PreventContextMenu);
    addToolBar(Qt::TopToolBarArea, toolbar_);

    contentArea_ = new QWidget(this);
    contentArea_->setObjectName(QStringLiteral("windowContentArea"));
    stack_ = new QStackedLayout(contentArea_);
    stack_->setContentsMargins(0, 0, 0, 0);
    setCentralWidget(contentArea_);
    Button::watchKeyEquivalents(this);
}

Window::~Window() {
    hostAreaGone();
}

QToolBar* Window::toolbar() const {
    return toolbar_;
}

void Window::setContentView(QWidget* view) {
    if (!view) {
        if (contentView_)
            contentView_->hide();
        contentView_ = nullptr;
        return;
    }
    if (stack_->indexOf(view) < 0) {
        stack_->addWidget(view);
        // A newly added child lands on top of the sheets.
        raiseSheets();
    }
    stack_->setCurrentWidget(view);
    view->show();
    contentView_ = view;
    raiseSheets();
}

QWidget* Window::contentView() const {
    return contentView_;
}

QWidget* Window::contentArea() const {
    return contentArea_;
}

void Window::setDelegate(WindowDelegate* delegate) {
    delegate_ = delegate;
}

WindowDelegate* Window::delegate() const {
    return delegate_;
}

void Window::closeEvent(QCloseEvent* event) {
    if (delegate_ && !delegate_->windowShouldClose(this)) {
        event->ignore();
        return;
    }
    if (delegate_)
        delegate_->windowWillClose(this);
    event->accept();
}

QWidget* Window::sheetHostArea() {
    return contentArea_;
}

}  // namespace platform
