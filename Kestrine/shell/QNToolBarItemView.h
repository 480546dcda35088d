#pragma once

#include <QWidget>

// The view of one main-toolbar item; a selected item is drawn on a white
// rounded plate.
class QNToolBarItemView : public QWidget {
    Q_OBJECT
public:
    explicit QNToolBarItemView(QWidget* parent = nullptr);

    bool isSelected() const { return isSeleceted; }
    // Stores the flag and marks the view for redisplay.
    void setSelected(bool selected);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool isSeleceted = false;
};
