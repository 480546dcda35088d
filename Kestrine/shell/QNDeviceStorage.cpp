#include "Kestrine/shell/QNDeviceStorage.h"

#include "Kestrine/shell/NSControl+Utility.h"
#include "Kestrine/shell/QNCommonUtilities.h"
#include "Kestrine/shell/QNRingProgressBarView.h"
#include "platform/core/Localization.h"
#include "platform/widgets/Label.h"

#include <limits>

namespace {

quint64 byteCount(const QVariantMap& info, const QString& key) {
    const QVariant v = info.value(key);
    if (!v.isValid())
        return 0;
    bool ok = false;
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        if (!(d >= 0.0) || d >= 18446744073709551616.0)
            return 0;
        return static_cast<quint64>(d);
    }
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar: {
        const quint64 n = v.toULongLong(&ok);
        return ok ? n : 0;
    }
    default: {
        // Signed numbers and numeric text: a negative count is no count.
        const qint64 n = v.toLongLong(&ok);
        if (ok)
            return n < 0 ? 0 : static_cast<quint64>(n);
        const quint64 u = v.toULongLong(&ok);
        return ok ? u : 0;
    }
    }
}

}  // namespace

QNDeviceStorage QNDeviceStorage::fromDeviceInfo(const QVariantMap& info) {
    QNDeviceStorage s;
    const quint64 disk = byteCount(info, QStringLiteral("TotalDiskCapacity"));
    const quint64 system = byteCount(info, QStringLiteral("TotalSystemCapacity"));
    s.free = byteCount(info, QStringLiteral("AmountDataAvailable"));
    // Odd device answers must not wrap around into huge or tiny figures.
    s.total = disk > std::numeric_limits<quint64>::max() - system ? std::numeric_limits<quint64>::max() : disk + system;
    s.used = s.total > s.free ? s.total - s.free : 0;
    if (s.total > 0)
        s.percent = static_cast<int>(static_cast<double>(s.used) / static_cast<double>(s.total) * 100.0);

    const QString name = info.value(QStringLiteral("DeviceName")).toString();
    const QString model = info.value(QStringLiteral("MarketingName")).toString();
    if (!name.isEmpty())
        s.deviceLine += name;
    if (!model.isEmpty())
        s.deviceLine += QStringLiteral("(%1)").arg(model);
    return s;
}

void QNDeviceStorage::showIn(platform::Label* totalLabel, platform::Label* usedLabel, platform::Label* freeLabel,
                             platform::Label* deviceLabel, QNRingProgressBarView* ring) const {
    using NSControlUtility::updateTextColor_title_fontSize;
    const QColor secondary = QNCommonUtilities::attachedColor();
    const auto line = [](quint64 bytes, const char* word) {
        return QStringLiteral("%1 %2").arg(QNCommonUtilities::sizeFormat(bytes),
                                           platform::localizedString(QString::fromLatin1(word)));
    };
    updateTextColor_title_fontSize(totalLabel, secondary, line(total, "total.text"), 14);
    updateTextColor_title_fontSize(usedLabel, secondary, line(used, "used.text"), 12);
    updateTextColor_title_fontSize(freeLabel, secondary, line(free, "free.text"), 12);
    if (deviceLabel) {
        // A device without name or model must not keep the previous device's.
        if (deviceLine.isEmpty())
            deviceLabel->setStringValue(QString());
        else
            updateTextColor_title_fontSize(deviceLabel, secondary, deviceLine, 12);
    }
    if (ring)
        ring->setMyProgress(percent);
}
