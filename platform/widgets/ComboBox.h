#pragma once

#include <QComboBox>
#include <QString>
#include <QVariant>

#include <functional>

namespace platform {

class ComboBox;

// Items of a combo box in data-source mode. Not owned.
class ComboBoxDataSource {
public:
    virtual ~ComboBoxDataSource() = default;
    virtual qint64 numberOfItemsInComboBox(ComboBox* comboBox) = 0;
    // Shown with QVariant::toString().
    virtual QVariant comboBox_objectValueForItemAtIndex(ComboBox* comboBox, qint64 index) = 0;
};

class ComboBoxDelegate {
public:
    virtual ~ComboBoxDelegate() = default;
    virtual void comboBoxSelectionDidChange(ComboBox* comboBox) { (void)comboBox; }
};

// A combo box whose items come from a data source. reloadData re-reads them;
// the selection index survives when still in range, else none (-1).
// The delegate and the handler hear every change of the selected index,
// from the user or from selectItemAtIndex, but not a reload that keeps it.
// In .ui files: a promoted QComboBox, header "platform/widgets/ComboBox.h".
class ComboBox : public QComboBox {
    Q_OBJECT
public:
    using SelectionHandler = std::function<void(ComboBox*)>;

    explicit ComboBox(QWidget* parent = nullptr);

    void setDataSource(ComboBoxDataSource* dataSource);  // not owned
    ComboBoxDataSource* dataSource() const { return dataSource_; }
    void setDelegate(ComboBoxDelegate* delegate);         // not owned
    void setSelectionHandler(SelectionHandler handler);

    void reloadData();
    qint64 numberOfItems() const { return count(); }
    qint64 indexOfSelectedItem() const { return currentIndex(); }
    void selectItemAtIndex(qint64 index);  // out of range = no selection
    void deselectItemAtIndex(qint64 index);
    QVariant objectValueOfSelectedItem() const;

    // The text shown in the box, which (as on the platform) need not be an
    // item's: choosing an item sets it to that item's text.
    QString stringValue() const;
    void setStringValue(const QString& value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void onIndexChanged(int index);
    QString text_;

    ComboBoxDataSource* dataSource_ = nullptr;
    ComboBoxDelegate* delegate_ = nullptr;
    SelectionHandler handler_;
    bool reloading_ = false;
};

}  // namespace platform
