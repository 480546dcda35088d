#include "Kestrine/privatedata/QNPrivateFragments.h"

#include "Kestrine/interfaces/QNPelmaraDelegate.h"
#include "Kestrine/privatedata/QNAppDataSettings.h"
#include "Kestrine/privatedata/QNFragmentValues.h"

namespace {
const QString kHeader = QStringLiteral("fgkh");
const QString kHeaderVersion = QStringLiteral("fgkhv");
const QString kBody = QStringLiteral("fgkb");

bool cancelledNow(QNPrivateFragments::CancelFlag cancelled) {
    return cancelled && cancelled->load();
}
}  // namespace

QNPrivateFragments& QNPrivateFragments::defaultPrivateFragments() {
    static QNPrivateFragments model;
    return model;
}

QNPrivateFragments::QNPrivateFragments() : fragmentIDs(QNPrivateFragmentItem::fragmentIDs()) {}

QNPrivateFragments::ItemMap QNPrivateFragments::resetDictionary() const {
    ItemMap base;
    for (const QString& id : fragmentIDs)
        base.insert(id, std::make_shared<QNPrivateFragmentItem>(id, 0));
    return base;
}

std::optional<QNPrivateFragments::ItemMap> QNPrivateFragments::readDictionary(const QString& identifier) const {
    if (identifier.isEmpty())
        return std::nullopt;
    ItemMap result = resetDictionary();
    const std::optional<QVariantMap> stored = QNAppDataSettings::loadDic(identifier);
    if (!stored || stored->isEmpty())
        return result;
    const QVariant body = stored->value(kBody);
    if (body.typeId() != QMetaType::QVariantMap)
        return result;
    const QVariantMap items = body.toMap();
    for (const QString& id : fragmentIDs) {
        const QVariant entry = items.value(id);
        if (entry.typeId() != QMetaType::QVariantMap)
            continue;
        if (auto item = QNPrivateFragmentItem::privateFragment(entry.toMap()))
            result.insert(id, item);
    }
    return result;
}

bool QNPrivateFragments::canBeErased(quint64 oldSize, bool oldErased, quint64 newSize, quint64 threshold) {
    // Written as differences: sizes near the top of the range do not wrap.
    if (newSize > oldSize && newSize - oldSize > threshold)
        return true;
    if (newSize < oldSize)
        return false;
    if (oldSize < threshold)
        return false;
    return !oldErased;
}

bool QNPrivateFragments::ruleFor(const ItemMap& old, const ItemMap& renew, const QString& id, quint64 threshold) {
    if (id.isEmpty())
        return false;
    const auto oldItem = old.value(id);
    const auto newItem = renew.value(id);
    return canBeErased(oldItem ? oldItem->fragmentSize : 0, oldItem && oldItem->isErased,
                       newItem ? newItem->fragmentSize : 0, threshold);
}

void QNPrivateFragments::parse(CancelFlag cancelled) {
    const auto pelmara = QNPelmaraDelegate::defaultPelmaraDelegate();
    const QString identifier = pelmara ? pelmara->targetIdentifier() : QString();
    const std::optional<ItemMap> recorded = readDictionary(identifier);
    const ItemMap old = recorded && !recorded->isEmpty() ? *recorded : resetDictionary();
    ItemMap renew = resetDictionary();
    const QVariantMap apps = pelmara ? pelmara->appList() : QVariantMap();
    for (const QString& id : fragmentIDs) {
        if (cancelledNow(cancelled))
            break;
        const auto found = apps.constFind(id);
        if (found == apps.constEnd())
            continue;
        const QVariantMap info = found->toMap();
        auto item = std::make_shared<QNPrivateFragmentItem>(id, QNFragmentValues::sizeValue(info.value(
                                                                    QStringLiteral("DynamicDiskUsage"))));
        renew.insert(id, item);
        item->isErased = false;
        item->canBeErased = ruleFor(old, renew, id, magicThreshold);
        item->setIsChecked(item->canBeErased);
    }
    if (cancelledNow(cancelled))
        renew.clear();
    std::lock_guard lock(mutex_);
    oldDictionary_ = old;
    renewDictionary_ = renew;
    parsedIdentifier_ = identifier;
}

QNPrivateFragmentItemList QNPrivateFragments::privateFragments() const {
    std::lock_guard lock(mutex_);
    QNPrivateFragmentItemList items;
    for (const QString& id : fragmentIDs)
        if (auto item = renewDictionary_.value(id))
            items << item;
    return items;
}

bool QNPrivateFragments::fragmentCanBeErased(const QString& id) const {
    std::lock_guard lock(mutex_);
    return ruleFor(oldDictionary_, renewDictionary_, id, magicThreshold);
}

bool QNPrivateFragments::someFragmentsCanBeErased() const {
    for (const QString& id : fragmentIDs)
        if (fragmentCanBeErased(id))
            return true;
    return false;
}

quint64 QNPrivateFragments::oldFileSize(const QString& id) const {
    std::lock_guard lock(mutex_);
    const auto item = oldDictionary_.value(id);
    return item ? item->fragmentSize : 0;
}

quint64 QNPrivateFragments::newFileSize(const QString& id) const {
    std::lock_guard lock(mutex_);
    const auto item = renewDictionary_.value(id);
    return item ? item->fragmentSize : 0;
}

QString QNPrivateFragments::parsedIdentifier() const {
    std::lock_guard lock(mutex_);
    return parsedIdentifier_;
}

QVariantMap QNPrivateFragments::record() const {
    std::lock_guard lock(mutex_);
    QVariantMap items;
    for (auto it = renewDictionary_.constBegin(); it != renewDictionary_.constEnd(); ++it)
        if (it.value())
            items.insert(it.key(), it.value()->dicFragmentItem());
    QVariantMap dic{{kHeader, QVariantMap{{kHeaderVersion, QVariant::fromValue<quint64>(version)}}}};
    if (!items.isEmpty())
        dic.insert(kBody, items);
    return dic;
}

bool QNPrivateFragments::savePrivateFragmentsEx() {
    // The record belongs to the device that was measured: nothing is marked
    // or stored for another one.
    const auto pelmara = QNPelmaraDelegate::defaultPelmaraDelegate();
    const QString attached = pelmara ? pelmara->targetIdentifier() : QString();
    const QString measured = parsedIdentifier();
    if (attached.isEmpty() || measured.isEmpty() || attached.compare(measured, Qt::CaseInsensitive) != 0)
        return false;
    {
        std::lock_guard lock(mutex_);
        for (const auto& item : std::as_const(renewDictionary_))
            if (item && item->isChecked())
                item->isErased = true;
    }
    return savePrivateFragments();
}

bool QNPrivateFragments::savePrivateFragments() {
    const QString identifier = parsedIdentifier();
    if (identifier.isEmpty())
        return false;
    return QNAppDataSettings::saveDic(record(), identifier);
}

void QNPrivateFragments::reset() {
    std::lock_guard lock(mutex_);
    oldDictionary_.clear();
    renewDictionary_.clear();
    parsedIdentifier_.clear();
}
