#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

// One of the eighteen known apps whose data the fragment erase offers: its
// bundle identifier, the size of its documents and data, and its flags. The
// class functions hold the table of the apps and their display priority.
//
// Made on the sizing worker and then handed to the main thread; the tick
// (isChecked) is set there by the panel's tiles and read by the model.
class QNPrivateFragmentItem {
public:
    QNPrivateFragmentItem(QString fragmentID, quint64 size);

    // An item from a stored item dictionary; nullptr for an empty one (nil).
    // A value of the wrong type counts as absent.
    static std::shared_ptr<QNPrivateFragmentItem> privateFragment(const QVariantMap& dic);
    QVariantMap dicFragmentItem() const;

    // Bundle identifier to display name, in the order the table is written.
    static std::vector<std::pair<QString, QString>> pairedFragmentNames();
    // The eighteen display names, highest priority first.
    static const QStringList& priorityOrders();
    // The eighteen identifiers in the priority of their names.
    static QStringList fragmentIDs();
    // The name of an identifier of the table; null otherwise.
    static QString searchFragmentName(const QString& fragmentID);

    void setupImageFiles();

    QString fragmentID;
    QString fragmentName;
    quint64 fragmentSize = 0;
    bool isErased = false;
    bool canBeErased = false;
    QString imgFileName;
    QString disableImgFileName;

    bool isChecked() const { return checked_.load(); }
    void setIsChecked(bool checked) { checked_.store(checked); }

private:
    std::atomic<bool> checked_{false};
};
