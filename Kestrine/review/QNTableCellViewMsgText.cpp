/*
 * Shows a text message as a coloured bubble with optional check boxes on either side. updateUI
 * binds the item, sizes the cell from the message's header and body heights, lets layOut place the
 * views, and then fills in title and text. The message's sent flag drives both the side the group
 * sits on and the bubble's colour.
 */
#include "Kestrine/review/QNTableCellViewMsgText.h"

#include "Kestrine/privatedata/QNPrivateAppUtility.h"
#include "Kestrine/shell/NSControl+Utility.h"

#include <typeinfo>

QNTableCellViewMsgText::QNTableCellViewMsgText(QWidget* parent) : QNChatBubbleCell(parent) {
    paddingLabelContent = new QNPaddingTextField(this);
    paddingLabelContent->setObjectName(QStringLiteral("paddingLabelContent"));
}

void QNTableCellViewMsgText::updateUI(const QNAppItemRef& item, platform::TableView* tableView) {
    if (!item)
        return;
    bindItem(item);
    init_UI_BtnCheck();
    const double w = columnWidth(tableView);
    if (w >= 0 && item->mAppMsg) {
        const double h = item->mAppMsg->heightOfMsgHeader() + item->mAppMsg->heightOfMsgBody();
        setGeometry(0, 0, int(w), int(h));
        layOut(w);
    }
    const auto* text = dynamic_cast<const QNAppMsgText*>(item->mAppMsg.get());
    // Only the exact text class is filled in, so the pointer from the cast cannot be null in this
    // branch. Any other message is still laid out, but its title and bubble are emptied.
    if (item->mAppMsg && typeid(*item->mAppMsg) == typeid(QNAppMsgText)) {
        updateUI_Title(*text);
        updateUI_Content(*text);
    } else {
        // Nothing of the row this cell showed before stays.
        labelTitle->setStringValue(QString());
        paddingLabelContent->setContentString(QString());
    }
}

bool QNTableCellViewMsgText::layOut(double W) {
    const QNAppItemRef& item = mAppItem();
    if (!item || !item->mAppMsg)
        return false;
    QNAppMsg& msg = *item->mAppMsg;
    const double hdr = msg.heightOfMsgHeader(), body = msg.heightOfMsgBody();
    cellHeight_ = hdr + body;
    const double textW = QNPrivateAppUtility::defaultPrivateAppUtility().msgTextWidthInTableCellView();
    const bool left = msg.isLeftSelecedBtnVisible, right = msg.isRightSelecedBtnVisible;
    const double lw = btnCheckLeft->width(), lh = btnCheckLeft->height();
    const double rw = btnCheckRight->width(), rh = btnCheckRight->height();
    labelTitle->setGeometry(flipped(0, body, W, labelTitle->height()));
    // Positions within the group, with gaps of 4. For a text width of 200 and a left box 18 wide,
    // the bubble starts at 22 and the right box at 226; without the left box they move to 0 and
    // 204.
    double leftX = 0, bubbleX = lw + 4, rightX = textW + lw + 8;
    if (!left) {
        bubbleX -= lw + 4;
        rightX -= lw + 4;
    }
    double used = textW;
    if (left)
        used += lw + 4;
    if (right)
        used += rw + 4;
    // With W = 400 and only that left box shown, used is 222, so the group starts at 170 and ends
    // at 392, 8 before the edge. A group too wide for the cell starts at 8.
    const double offset = msg.isMsgSent ? 8 : std::max(8.0, W - used - 8);
    leftX += offset;
    bubbleX += offset;
    rightX += offset;
    if (left)
        btnCheckLeft->setGeometry(flipped(leftX, (body - lh) / 2, lw, lh));
    // The bubble sizes itself to its text (as high as the body band) and
    // keeps the place given here.
    paddingLabelContent->move(flipped(bubbleX, 0, textW, body).topLeft());
    if (right)
        btnCheckRight->setGeometry(flipped(rightX, (body - rh) / 2, rw, rh));
    return true;
}

void QNTableCellViewMsgText::updateUI_Content(const QNAppMsgText& msg) {
    // The same flag selects the left edge in layOut, so colour and side have to change together.
    paddingLabelContent->setTextBackgroundColor(msg.isMsgSent ? receivedColor() : sentColor());
    paddingLabelContent->setContentString(msg.information());
    QNMessageTextField* field = paddingLabelContent->textField();
    if (msg.information().isEmpty())
        field->setStringValue(QString());
    else if (msg.isCustomContentColor && msg.customContentColor.isValid())
        NSControlUtility::updateTextColor_title(field, msg.customContentColor, msg.information());
    else
        field->setStringValue(msg.information());
}
