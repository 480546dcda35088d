#include "Kestrine/shell/QNHyperlinkButton.h"

#include "Kestrine/shell/QNCommonUtilities.h"

#include <QApplication>

QNHyperlinkButton::QNHyperlinkButton(QWidget* parent)
    : platform::Button(parent)
{
    awakeFromNib();
}

void QNHyperlinkButton::awakeFromNib()
{
    setBordered(false);
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
}

void QNHyperlinkButton::installInternalClick(const QString& title)
{
    if (title.isEmpty())
        return;
    setTitle(title);
    platform::TextAttributes attributes;
    attributes.underlineStyle = platform::kUnderlineStyleSingle;
    attributes.font = QApplication::font();
    attributes.foregroundColor = QNCommonUtilities::linkColor();
    setAttributedTitle(platform::AttributedString(title, attributes));
}
