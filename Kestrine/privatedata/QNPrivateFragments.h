#pragma once

#include "Kestrine/privatedata/QNPrivateFragmentItem.h"
#include "Kestrine/shell/QNPrivateDataSheets.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

// Decides which of the eighteen known apps have data worth erasing on the
// attached device: sizes each app's documents and data ("DynamicDiskUsage" of
// the app list) against the per-device record of the last erase, which lives
// in the protected store under the device's identifier. One for the process.
//
// The sizing runs on a worker; the panel reads and saves on the main thread.
// Every sizing replaces the items of the one before; a panel keeps its own.
class QNPrivateFragments {
public:
    using ItemMap = QHash<QString, std::shared_ptr<QNPrivateFragmentItem>>;
    // The run's own cancel flag, polled before each app; null: never cancelled.
    using CancelFlag = const std::atomic<bool>*;

    static QNPrivateFragments& defaultPrivateFragments();

    // Sizes the apps of the attached device (on the caller's thread). A
    // cancelled sizing leaves no items.
    void parse(CancelFlag cancelled = nullptr);

    // The items of the last sizing in the order of fragmentIDs.
    QNPrivateFragmentItemList privateFragments() const;
    bool someFragmentsCanBeErased() const;
    bool fragmentCanBeErased(const QString& fragmentID) const;
    quint64 oldFileSize(const QString& fragmentID) const;
    quint64 newFileSize(const QString& fragmentID) const;
    // The device the last sizing measured (its targetIdentifier).
    QString parsedIdentifier() const;

    // The erase rule over the last erase's size and mark (`oldErased`) and the
    // size measured now; growth beyond the threshold is always offered.
    static bool canBeErased(quint64 oldSize, bool oldErased, quint64 newSize, quint64 threshold);

    // Every app at size 0.
    ItemMap resetDictionary() const;
    // The record of `identifier` over a fresh base; nullopt without an identifier.
    std::optional<ItemMap> readDictionary(const QString& identifier) const;

    // After the erase, once the device that was measured is back: marks the
    // ticked apps erased and stores the record under that device. NO (and no
    // change) when the attached device is another one or there is none.
    bool savePrivateFragmentsEx();
    bool savePrivateFragments();

    // The record of a device as it would be stored.
    QVariantMap record() const;

    const QStringList fragmentIDs;
    const quint64 version = 1;
    const quint64 magicThreshold = 1048576;

    // Forgets every sizing (tests).
    void reset();

private:
    QNPrivateFragments();
    static bool ruleFor(const ItemMap& old, const ItemMap& renew, const QString& id, quint64 threshold);

    mutable std::mutex mutex_;
    ItemMap oldDictionary_;
    ItemMap renewDictionary_;
    QString parsedIdentifier_;
};
