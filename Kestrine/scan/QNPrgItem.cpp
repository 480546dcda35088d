#include "Kestrine/scan/QNPrgItem.h"

#include "platform/core/Localization.h"

QNBatchTexts QNBatchTexts::load(const QString& totalKey) {
    return {platform::localizedString(totalKey), platform::localizedString(QStringLiteral("succeeded.text")),
            platform::localizedString(QStringLiteral("failed.text"))};
}

namespace QNPrgItemText {

QString beginText(const QString& name, quint64 i, quint64 n) {
    // One pass: a "%1" inside a file name stays as it is.
    return QStringLiteral("%1 %2/%3").arg(name, QString::number(i), QString::number(n));
}

QString endText(quint64 done, quint64 n) {
    return QStringLiteral("%1/%2").arg(QString::number(done), QString::number(n));
}

QString summary(quint64 succeeded, quint64 failed, quint64 n, const QNBatchTexts& texts) {
    if (succeeded == n && failed == 0)
        return QStringLiteral("%1: %2; %3: %4").arg(texts.succeeded, QString::number(n), texts.total, QString::number(n));
    return QStringLiteral("%1: %2; %3: %4").arg(texts.succeeded, QString::number(succeeded), texts.failed, QString::number(failed));
}

}  // namespace QNPrgItemText
