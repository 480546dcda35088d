#include "platform/widgets/Alert.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

namespace platform {

namespace {
AlertPresenter* g_presenter = nullptr;

QMessageBox::Icon iconFor(AlertStyle style) {
    switch (style) {
    case AlertStyle::Informational: return QMessageBox::Information;
    case AlertStyle::Critical: return QMessageBox::Critical;
    case AlertStyle::Warning: break;
    }
    return QMessageBox::Warning;
}
}  // namespace

AlertPresenter& AlertPresenter::shared() {
    static MessageBoxAlertPresenter fallback;
    return g_presenter ? *g_presenter : fallback;
}

void AlertPresenter::setShared(AlertPresenter* presenter) {
    g_presenter = presenter;
}

int MessageBoxAlertPresenter::runModal(const Alert& alert, QWidget* parent) {
    QWidget* owner = parent ? parent->window() : nullptr;
    QMessageBox box(owner);
    box.setIcon(iconFor(alert.style));
    box.setTextFormat(Qt::PlainText);
    box.setText(alert.messageText);
    box.setInformativeText(alert.informativeText);
    QStringList titles = alert.buttons;
    if (titles.isEmpty())
        titles << QObject::tr("OK");
    std::vector<QAbstractButton*> buttons;
    for (int i = 0; i < titles.size(); ++i) {
        // The first button is the default one, the platform's way.
        auto role = i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole;
        QPushButton* b = box.addButton(titles[i], role);
        buttons.push_back(b);
        if (i == 0)
            box.setDefaultButton(b);
    }
    if (QWidget* accessory = alert.accessoryView) {
        if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
            // Under the texts and above the buttons, which move down a row.
            auto* buttonBox = box.findChild<QDialogButtonBox*>();
            const int index = buttonBox ? grid->indexOf(buttonBox) : -1;
            if (index >= 0) {
                int row = 0, column = 0, rowSpan = 1, columnSpan = 1;
                grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
                QLayoutItem* buttons = grid->takeAt(index);
                grid->addWidget(accessory, row, 0, 1, grid->columnCount());
                grid->addItem(buttons, row + 1, column, rowSpan, columnSpan);
            } else {
                grid->addWidget(accessory, grid->rowCount(), 0, 1, grid->columnCount());
            }
        }
    }
    box.adjustSize();
    if (owner)
        centerWindowOn(owner, &box);
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    for (size_t i = 0; i < buttons.size(); ++i)
        if (buttons[i] == clicked)
            return int(i);
    return kAlertDismissed;
}

void centerWindowOn(QWidget* parent, QWidget* child) {
    if (!parent || !child)
        return;
    child->show();
    const QRect p = parent->window()->frameGeometry();
    const QSize s = child->frameGeometry().size();
    child->move(p.x() + (p.width() - s.width()) / 2, p.y() + (p.height() - s.height()) / 2);
}

}  // namespace platform
