#pragma once

#include <QImage>
#include <QTimer>
#include <QWidget>

// The scan sheet's animated image: the device picture with a light sweeping
// over its screen while a scan runs.
class QNScanAnimationView : public QWidget {
    Q_OBJECT
public:
    explicit QNScanAnimationView(QWidget* parent = nullptr);

    void setImage(const QImage& image);
    void setAnimating(bool animating);
    bool isAnimating() const { return animating_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // The frames run only while the view is shown.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool animating_ = false;
    QImage image_;
    QTimer timer_;
    int phase_ = 0;
};
