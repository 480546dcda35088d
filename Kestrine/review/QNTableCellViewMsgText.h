#pragma once

#include "Kestrine/review/QNChatBubbleCell.h"
#include "Kestrine/review/QNPaddingTextField.h"

// The bubble of a text message: grey on the left for a message the owner
// received, blue on the right for one the owner sent.
class QNTableCellViewMsgText : public QNChatBubbleCell {
public:
    explicit QNTableCellViewMsgText(QWidget* parent = nullptr);

    void updateUI(const QNAppItemRef& item, platform::TableView* tableView) override;
    QPointer<QNPaddingTextField> paddingLabelContent;

    static QColor receivedColor() { return QColor(128, 128, 128); }
    static QColor sentColor() { return QNPaddingTextField::defaultBackgroundColor(); }

protected:
    bool layOut(double width) override;

private:
    void updateUI_Content(const QNAppMsgText& msg);
};
