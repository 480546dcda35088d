/*
 * Lays out one summary row with image, title and button from left to right; filling them is left
 * to the code that uses the row.
 */
#include "Kestrine/managers/QNQuickScanTableViewItem.h"

#include <QHBoxLayout>

QNQuickScanTableViewItem::QNQuickScanTableViewItem(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 6, 16, 6);
    layout->setSpacing(14);
    privatedataImg = new QLabel(this);
    privatedataImg->setFixedSize(44, 44);
    privatedataImg->setScaledContents(true);
    privatedataTitle = new platform::Label(this);
    privateDone = new platform::Button(this);
    privateDone->setFixedSize(96, 30);
    privateDone->setBordered(false);
    layout->addWidget(privatedataImg);
    // Only the title stretches, so it takes the spare width and keeps the button at the right
    // edge.
    layout->addWidget(privatedataTitle, 1);
    layout->addWidget(privateDone);
}
