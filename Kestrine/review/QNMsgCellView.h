#pragma once

#include "Kestrine/review/QNChatBubbleCell.h"
#include "platform/core/MainThreadObserver.h"
#include "platform/widgets/CheckBox.h"
#include "platform/widgets/Label.h"

#include <QPointer>
#include <QWidget>

// A one-line text field that ends a text too long for it with an ellipsis
// (the whole text in its tool tip) instead of cutting it.
class QNElidingLabel : public platform::Label {
public:
    explicit QNElidingLabel(QWidget* parent = nullptr);
    void setStringValue(const QString& value) override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A row of the conversation table the chat panes share: the conversation's
// check box, title and day. It can follow a per-row notification that sets
// its box; a reused row follows only the name installed last.
class QNMsgCellView : public QWidget {
public:
    explicit QNMsgCellView(QWidget* parent = nullptr);
    ~QNMsgCellView() override;

    QPointer<platform::CheckBox> btnMsgCheck;
    QPointer<QNElidingLabel> labelMsgTitle;
    QPointer<QNElidingLabel> labelMsgDate;

    // Follows `name` from any sender, and no name followed before; a null or
    // empty name changes nothing.
    void installGroupSelectedNotification(const QString& name);
    void uninstallGroupSelectedNotification();
    const QString& strGroupSelectDidChanged() const { return groupSelected_.name(); }

private:
    // The box goes on for a posted boolean true, off for anything else.
    void mainThreadRecvCheckedState(const platform::Notification& notification);

    QNFollowedName groupSelected_;
    platform::LifeToken life_ = platform::makeLifeToken();
};
