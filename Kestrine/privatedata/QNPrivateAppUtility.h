#pragma once

#include <QFont>
#include <QSizeF>
#include <QString>

class QPainter;
class QRectF;

// Layout helper the chat bubbles share: body widths, the height of wrapped
// message text, fitting sizes into a box and the mapping between tri-state
// values and check-box states. One instance per process; main thread only.
class QNPrivateAppUtility {
public:
    static QNPrivateAppUtility& defaultPrivateAppUtility();

    // 280 unless a positive width was stored.
    double msgTextWidthInTableCellView() const;
    void setMsgTextWidthInTableCellView(double width) { mMsgTextWidthInTableCellView = width; }
    double msgImageWidthInTableCellView() const;
    void setMsgImageWidthInTableCellView(double width) { mMsgImgWidthInTableCellView = width; }

    // Model tri-state (1 all, 0 none, -1 some) to a box state and back: -1
    // and 1 stay, everything else is 0.
    static qint64 checkedState(qint64 state);
    static qint64 customCheckedState(qint64 state);

    // Height of a text bubble `width` wide: the wrapped text at width - 16
    // plus the 8-point inset on each side; 0 below 16. A null or empty text
    // measures as one blank.
    static double paddingTextFieldHeight(const QString& text, double width);
    // The wrapped text's own height at `width`; 0 for a width of 0 or less.
    static double heightOfTextFieldString(const QString& text, double width);

    // Fits a size into a square box keeping its shape; (0, 0) for an empty
    // size or box; a size already inside the box stays.
    static QSizeF showImageSize(const QSizeF& size, double box);

    // Message text is measured and drawn by the same layout, so a bubble is
    // always as high as the row the pane gave it: the application font,
    // wrapped at word boundaries, and inside an over-long word where needed.
    static QFont messageFont();
    static double wrappedTextHeight(const QString& text, const QFont& font, double width);
    static void drawWrappedText(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font);

    double mMsgTextWidthInTableCellView = 0.0;
    double mMsgImgWidthInTableCellView = 0.0;

private:
    QNPrivateAppUtility() = default;
};
