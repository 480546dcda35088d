#include "platform/widgets/SheetHost.h"

#include "platform/core/Dispatch.h"
#include "platform/widgets/SheetCodes.h"
#include "platform/widgets/WindowController.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace platform {

namespace {

// Marks a window shown as a sheet now, and the overlay of a host with a sheet.
const char kShownSheetProperty[] = "platformShownSheet";
const char kOverlayName[] = "platformSheetOverlay";

bool takesTypedText(const QWidget* w) {
    if (auto* line = qobject_cast<const QLineEdit*>(w))
        return !line->isReadOnly();
    if (auto* text = qobject_cast<const QTextEdit*>(w))
        return !text->isReadOnly();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(w))
        return !plain->isReadOnly();
    return qobject_cast<const QAbstractSpinBox*>(w) != nullptr;
}

// The first text field of `panel` in focus order, or nullptr.
QWidget* firstTextField(QWidget* panel) {
    const auto all = panel->findChildren<QWidget*>();
    QWidget* w = panel->nextInFocusChain();
    for (qsizetype steps = 0; w && w != panel && steps <= all.size() * 2; ++steps, w = w->nextInFocusChain()) {
        if (panel->isAncestorOf(w) && takesTypedText(w) && w->isEnabled() && w->isVisibleTo(panel) &&
            (w->focusPolicy() & Qt::TabFocus))
            return w;
    }
    for (QWidget* child : all)
        if (takesTypedText(child) && child->isEnabled() && child->isVisibleTo(panel) &&
            (child->focusPolicy() & Qt::TabFocus))
            return child;
    return nullptr;
}

// Covers the host area: swallows input meant for what lies below and keeps
// the front sheet placed at the top centre when the area is resized.
class SheetOverlay : public QWidget {
public:
    explicit SheetOverlay(QWidget* area) : QWidget(area), area_(area) {
        setObjectName(QLatin1String(kOverlayName));
        setAttribute(Qt::WA_NoSystemBackground);
        setGeometry(area->rect());
        area->installEventFilter(this);
        // Keyboard focus may not wander to the content under the sheet.
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
            if (!now || !isVisible() || !panel_ || !panel_->isVisible())
                return;
            if (area_->isAncestorOf(now) && !isAncestorOf(now))
                panel_->setFocus(Qt::OtherFocusReason);
        });
    }

    void setPanel(QWidget* panel) {
        panel_ = panel;
        placePanel();
    }

    void placePanel() {
        if (!panel_ || panel_->parentWidget() != this)
            return;
        QSize size = panel_->testAttribute(Qt::WA_Resized) ? panel_->size() : panel_->sizeHint();
        size = size.expandedTo(panel_->minimumSize()).boundedTo(this->size());
        panel_->setGeometry((width() - size.width()) / 2, 0, size.width(), size.height());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == area_ && event->type() == QEvent::Resize) {
            setGeometry(area_->rect());
            placePanel();
        }
        return QWidget::eventFilter(watched, event);
    }
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }
    void wheelEvent(QWheelEvent* event) override { event->accept(); }
    void paintEvent(QPaintEvent*) override {
        // A thin edge so the sheet stands apart from the content below it.
        if (!panel_ || !panel_->isVisible())
            return;
        QPainter p(this);
        QColor edge = palette().color(QPalette::Shadow);
        edge.setAlpha(90);
        p.setPen(edge);
        p.drawRect(panel_->geometry().adjusted(-1, -1, 0, 0));
    }

private:
    QWidget* area_;
    QPointer<QWidget> panel_;
};

// Drops the last strong reference on a later turn of the main loop, so a
// completion can release the controller whose sheet just ended.
void releaseLater(std::shared_ptr<WindowController> keep) {
    if (keep)
        dispatch::mainAsync([keep = std::move(keep)]() mutable { keep.reset(); });
}

}  // namespace

SheetHost::SheetHost() = default;

SheetHost::~SheetHost() {
    for (auto& entry : entries_)
        if (entry.child)
            entry.child->sheetParent_ = nullptr;
    entries_.clear();
}

void SheetHost::beginSheet(WindowController* child, Completion completion) {
    if (!child || child == this || child->sheetParent_)
        return;
    // A controller cannot become a sheet of one of its own sheets.
    for (SheetHost* host = this; host;) {
        auto* controller = dynamic_cast<WindowController*>(host);
        if (!controller)
            break;
        if (controller == child)
            return;
        host = controller->sheetParent_;
    }
    if (!child->window())
        return;
    child->sheetParent_ = this;
    entries_.push_back({child, std::move(completion)});
    if (entries_.size() == 1)
        showFront();
}

void SheetHost::showFront() {
    if (entries_.empty() || tearingDown_)
        return;
    QWidget* area = sheetHostArea();
    WindowController* child = entries_.front().child;
    QWidget* panel = child->window();
    if (!area || !panel)
        return;
    if (!overlay_)
        overlay_ = new SheetOverlay(area);
    auto* overlay = static_cast<SheetOverlay*>(overlay_.data());
    QSize size = panel->testAttribute(Qt::WA_Resized) ? panel->size() : panel->sizeHint();
    panel->hide();
    panel->setParent(overlay, Qt::Widget);
    // As a child it would otherwise let the content show through.
    panel->setAutoFillBackground(true);
    panel->resize(size);
    overlay->setPanel(panel);
    overlay->show();
    overlay->raise();
    panel->setProperty(kShownSheetProperty, true);
    panel->show();
    panel->raise();
    // Typing starts in the sheet's first text field, as users expect.
    if (QWidget* field = firstTextField(panel))
        field->setFocus(Qt::OtherFocusReason);
    else
        panel->setFocus(Qt::OtherFocusReason);
}

void SheetHost::releaseWindow(WindowController* child) {
    QWidget* panel = child->window_;
    if (!panel)
        return;
    panel->setProperty(kShownSheetProperty, QVariant());
    panel->hide();
    if (overlay_ && panel->parentWidget() == overlay_)
        panel->setParent(nullptr);
}

void SheetHost::endSheet(WindowController* child, int returnCode) {
    auto found = [&] {
        return std::find_if(entries_.begin(), entries_.end(),
                            [&](const Entry& e) { return e.child == child; });
    };
    if (!child || found() == entries_.end())
        return;
    std::shared_ptr<WindowController> keep = child->weak_from_this().lock();

    // Sheets on the ending sheet end first, each with "back".
    std::vector<WindowController*> nested = child->sheets();
    for (WindowController* inner : nested) {
        if (child->hasSheet(inner)) {
            child->tearingDown_ = true;
            child->endSheet(inner, kSheetReturnBack);
            child->tearingDown_ = false;
        }
    }

    auto it = found();
    if (it == entries_.end()) {
        releaseLater(std::move(keep));
        return;
    }
    Completion completion = detach(it);
    // Nothing below touches the child or this host: the completion may
    // release either.
    if (completion)
        completion(returnCode);
    releaseLater(std::move(keep));
}

WindowController* SheetHost::attachedSheet() const {
    return entries_.empty() ? nullptr : entries_.front().child;
}

std::vector<WindowController*> SheetHost::sheets() const {
    std::vector<WindowController*> out;
    out.reserve(entries_.size());
    for (const auto& e : entries_)
        out.push_back(e.child);
    return out;
}

bool SheetHost::hasSheet(const WindowController* child) const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const Entry& e) { return e.child == child; });
}

QWidget* SheetHost::keyWindowFor(const QWidget* widget) {
    if (!widget)
        return nullptr;
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (w->property(kShownSheetProperty).toBool())
            return const_cast<QWidget*>(w);
        if (w->isWindow())
            return const_cast<QWidget*>(w);
    }
    return nullptr;
}

bool SheetHost::isCoveredBySheet(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QWidget* parent = w->parentWidget();
        if (!parent)
            break;
        auto* overlay = parent->findChild<QWidget*>(QLatin1String(kOverlayName), Qt::FindDirectChildrenOnly);
        if (overlay && overlay != w && overlay->isVisible())
            return true;
    }
    return false;
}

void SheetHost::raiseSheets() {
    if (overlay_ && !entries_.empty())
        overlay_->raise();
}

void SheetHost::detachSilently(WindowController* child) {
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const Entry& e) { return e.child == child; });
    if (it != entries_.end())
        detach(it);
}

SheetHost::Completion SheetHost::detach(std::vector<Entry>::iterator it) {
    WindowController* child = it->child;
    const bool wasFront = it == entries_.begin();
    Completion completion = std::move(it->completion);
    entries_.erase(it);
    child->sheetParent_ = nullptr;
    QWidget* panel = child->window_;
    QWidget* focus = panel ? panel->window()->focusWidget() : nullptr;
    const bool hadFocus = focus && (focus == panel || panel->isAncestorOf(focus));
    releaseWindow(child);
    if (wasFront) {
        if (!entries_.empty()) {
            showFront();
        } else if (overlay_) {
            overlay_->hide();
            // Keys go back to what the sheet covered.
            QWidget* area = overlay_->parentWidget();
            if (hadFocus && area && area->isVisible() && !tearingDown_)
                area->setFocus(Qt::OtherFocusReason);
        }
    }
    return completion;
}

void SheetHost::hostAreaGone() {
    tearingDown_ = true;
    std::vector<Entry> entries = std::move(entries_);
    entries_.clear();
    for (auto& entry : entries) {
        entry.child->sheetParent_ = nullptr;
        releaseWindow(entry.child);
    }
    delete overlay_.data();
    tearingDown_ = false;
}

}  // namespace platform
