#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

// A table cell that carries a check box; it draws as a plain cell and has no
// behaviour of its own. Interface files set `checkboxField`.
class QNTableCellViewWithCheckbox : public QWidget {
    Q_OBJECT
public:
    explicit QNTableCellViewWithCheckbox(QWidget* parent = nullptr) : QWidget(parent) {}

    QPointer<QAbstractButton> checkboxField;
};
