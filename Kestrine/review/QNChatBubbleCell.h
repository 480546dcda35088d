#pragma once

#include "Kestrine/privatedata/QNAppItem.h"
#include "platform/core/MainThreadObserver.h"
#include "platform/widgets/CheckBox.h"
#include "platform/widgets/Label.h"

#include <QPointer>

#include <functional>
#include <QWidget>

namespace platform {
class TableView;
}

// The one check-state name a reused cell follows: following a new name
// stops following the one before, so posts for another row never reach it.
// Delivered on the main thread while the cell's life token lives.
class QNFollowedName {
public:
    using Handler = std::function<void(const platform::Notification&)>;
    // A null or empty name changes nothing.
    void follow(const QString& name, const platform::LifeToken& life, Handler handler);
    void stop();
    const QString& name() const { return name_; }

private:
    QString name_;
    platform::Observation observation_;
};

// What the seven chat bubble cells share: the bound chat item, a title line
// with the message's date over a body band holding the bubble between an
// optional left and right check box, and the notification on which the
// boxes follow their row's check state. Cells are reused by the table; every
// binding rewrites what the row shows. Main thread only.
class QNChatBubbleCell : public QWidget {
public:
    explicit QNChatBubbleCell(QWidget* parent = nullptr);
    ~QNChatBubbleCell() override;

    // Binds the row's item; the table gives the column width.
    virtual void updateUI(const QNAppItemRef& item, platform::TableView* tableView) = 0;

    bool isAllowedSingleMsgCheck() const { return allowedSingleMsgCheck_; }
    void setIsAllowedSingleMsgCheck(bool allowed) { allowedSingleMsgCheck_ = allowed; }

    // Follows `name` (and no name followed before); a null or empty name
    // changes nothing.
    void installItemSelectedNotification(const QString& name);
    void uninstallItemSelectedNotification();
    const QString& strItemSelectDidChanged() const { return itemSelected_.name(); }

    const QNAppItemRef& mAppItem() const { return item_; }
    QPointer<platform::CheckBox> btnCheckLeft;
    QPointer<platform::CheckBox> btnCheckRight;
    QPointer<platform::Label> labelTitle;

    // The column whose width the bubbles lay themselves out in.
    static QString columnIdentifier() { return QStringLiteral("ttcvcidd"); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    // Lays the bubble out for a cell `width` wide; false leaves the frames.
    virtual bool layOut(double width) = 0;
    // The column's width, or a negative value when the table has no such column.
    static double columnWidth(platform::TableView* tableView);

    // Keeps the item; a cell bound to another row's item stops following
    // the name it followed for that row.
    void bindItem(const QNAppItemRef& item);
    void setItem(const QNAppItemRef& item) { item_ = item; }
    // Check boxes hidden unless the message asks for them.
    void init_UI_BtnCheck();
    // The date in the title, in the message's title colour when it has one.
    void updateUI_Title(const QNAppMsg& msg);
    // A rectangle given with y growing upwards from the bottom of a cell
    // `cellHeight` high (the row height the layout worked out).
    QRect flipped(double x, double y, double w, double h) const;
    double cellHeight_ = 0;

private:
    void mainThreadRecvCheckedState(const platform::Notification& notification);

    QNAppItemRef item_;
    bool allowedSingleMsgCheck_ = false;
    QNFollowedName itemSelected_;
    platform::LifeToken life_ = platform::makeLifeToken();
};

// The cell identifier for a message by its exact class ("msgtxt", "msgimg",
// ...); empty for nil or any other class.
QString QNChatBubbleIdentifier(const QNAppMsg* msg);
// Whether a check-state post turns the boxes on: only a boolean true does.
bool QNCheckedPayload(const platform::Notification& notification);
