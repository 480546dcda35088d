#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

#include <atomic>
#include <concepts>
#include <functional>
#include <memory>
#include <typeindex>

// An item a QNItemContainer holds: a shared object of any class. It answers
// isChecked / setIsChecked only when its class has them (QNPhotoItem does);
// two items are equal when they hold the same object.
class QNContainerItem {
public:
    QNContainerItem() = default;
    template <class T>
    QNContainerItem(std::shared_ptr<T> object)  // NOLINT: implicit on purpose
        : object_(object), type_(typeid(T)) {
        if constexpr (requires(const T& t) { { t.isChecked() } -> std::convertible_to<QVariant>; })
            isChecked_ = [raw = object.get()] { return QVariant(raw->isChecked()); };
        if constexpr (requires(T& t, const QVariant& v) { t.setIsChecked(v); })
            setIsChecked_ = [raw = object.get()](const QVariant& v) { raw->setIsChecked(v); };
    }

    bool isNull() const { return !object_; }
    // The object when it is a T, else nullptr.
    template <class T>
    std::shared_ptr<T> as() const {
        return object_ && type_ == std::type_index(typeid(T)) ? std::static_pointer_cast<T>(object_) : nullptr;
    }
    const void* identity() const { return object_.get(); }

    bool respondsToIsChecked() const { return bool(isChecked_); }
    bool respondsToSetIsChecked() const { return bool(setIsChecked_); }
    QVariant isChecked() const { return isChecked_ ? isChecked_() : QVariant(); }
    void setIsChecked(const QVariant& checked) const {
        if (setIsChecked_)
            setIsChecked_(checked);
    }

    bool operator==(const QNContainerItem& other) const { return object_ == other.object_; }

private:
    std::shared_ptr<void> object_;
    std::type_index type_ = std::type_index(typeid(void));
    std::function<QVariant()> isChecked_;
    std::function<void(const QVariant&)> setIsChecked_;
};

// A titled, ordered group of checkable items that counts its checked and
// unchecked items; the photo scan makes one per date. Filled on one thread,
// then handed over and used on the main thread only.
class QNItemContainer {
public:
    QNItemContainer();
    QNItemContainer(const QNItemContainer&) = delete;
    QNItemContainer& operator=(const QNItemContainer&) = delete;

    quint64 containerID() const { return containerID_; }
    const QString& title() const { return title_; }
    void setTitle(const QString& title) { title_ = title; }
    const QList<QNContainerItem>& mDataSource() const { return items_; }

    quint64 itemCount() const { return itemCount_; }
    quint64 checkedItemCount() const { return checkedItemCount_; }
    quint64 uncheckedItemCount() const { return uncheckedItemCount_; }

    quint64 count() const { return itemCount_; }
    // Null item when index >= count().
    QNContainerItem itemAtIndex(quint64 index) const;
    void addItem(const QNContainerItem& item);
    void removeItemAtIndex(quint64 index);
    void removeItem(const QNContainerItem& item);
    // Every held item equal to one of `items` (a hashed set: linear in both).
    void removeItems(const QList<QNContainerItem>& items);
    void removeAllItems();
    void setCheckedAtIndex(quint64 index, bool isChecked);
    void setAllItemsChecked(bool isChecked);

    // 1 all checked, 0 none (or empty), -1 mixed; from the kept counts.
    qint64 state() const;
    // Recounts from the items' flags, then answers state().
    qint64 updateState();

    // Header: string keys to any values, for the users of the group.
    QStringList allKeysOfHeader() const { return header_.keys(); }
    QVariantList allValuesOfHeader() const { return header_.values(); }
    QVariant valueOfHeaderForKey(const QString& key) const;
    void removeValueOfHeader(const QString& key);
    void addHeaderKeyValue(const QString& key, const QVariant& value);

    // Same container id.
    bool isEqual(const QNItemContainer* other) const { return other && other->containerID_ == containerID_; }

    // Counts as checked: answers isChecked with a true boxed value.
    static bool countsAsChecked(const QNContainerItem& item);

private:
    void recount();
    static void decrement(quint64& count) {
        if (count > 0)
            --count;
    }

    quint64 containerID_;
    QString title_;
    QList<QNContainerItem> items_;
    quint64 itemCount_ = 0;
    quint64 checkedItemCount_ = 0;
    quint64 uncheckedItemCount_ = 0;
    QMap<QString, QVariant> header_;
};
