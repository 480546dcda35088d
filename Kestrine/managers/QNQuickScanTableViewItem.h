#pragma once

#include "platform/widgets/AttributedString.h"
#include "platform/widgets/Button.h"
#include "platform/widgets/Label.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>

// One row of the quick-scan summary: the category's image, its title with the
// size to free, and the clean (or done) button.
class QNQuickScanTableViewItem : public QWidget {
    Q_OBJECT
public:
    explicit QNQuickScanTableViewItem(QWidget* parent = nullptr);

    static double tableViewHeight() { return 64.0; }

    QPointer<QLabel> privatedataImg;
    QPointer<platform::Label> privatedataTitle;
    QPointer<platform::Button> privateDone;
};
