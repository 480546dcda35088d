#pragma once

#include "platform/widgets/AttributedString.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

// The disk-usage ring: a grey disc with a coloured share and a hole, and the
// percentage written in the middle. In .ui files: a promoted QWidget, header
// "Kestrine/shell/QNRingProgressBarView.h".
class QNRingProgressBarView : public QWidget {
    Q_OBJECT
public:
    explicit QNRingProgressBarView(QWidget* parent = nullptr);

    // Sets the three share colours (run by the constructor).
    void awakeFromNib();
    // Back to 0 % with fresh text attributes; run when the view enters a window.
    void viewDidMoveToWindow();

    // 0..100 is stored and redrawn; anything else is ignored.
    void setMyProgress(int progress);
    int progress() const { return progress_; }

    // Half the smaller side minus 8 when that half is at least 32, else 0.
    double radius() const;
    bool isFlipped() const { return true; }

    // Share colour for a percentage: warning from 80, information from 21, else color.
    QColor colorForProgress(int progress) const;

    QColor color() const { return color_; }
    void setColor(const QColor& c) { color_ = c; }
    QColor informationColor() const { return informationColor_; }
    void setInformationColor(const QColor& c) { informationColor_ = c; }
    QColor warningColor() const { return warningColor_; }
    void setWarningColor(const QColor& c) { warningColor_ = c; }
    const platform::TextAttributes& attributes() const { return attributes_; }

    // What the last paint drew (tests): false when the view was too small.
    struct DrawInfo {
        bool drewRing = false;
        double outerRadius = 0;
        double innerRadius = 0;
        double sweepDegrees = 0;
        QColor shareColor;
        QString text;
    };
    const DrawInfo& lastDraw() const { return lastDraw_; }
    int paintCount() const { return paintCount_; }
    // How often a valid value asked for a redraw (tests).
    int redrawRequests() const { return redrawRequests_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    int progress_ = 0;
    platform::TextAttributes attributes_;
    QColor color_;
    QColor informationColor_;
    QColor warningColor_;
    QPointer<QWidget> lastWindow_;
    DrawInfo lastDraw_;
    int paintCount_ = 0;
    int redrawRequests_ = 0;
};
