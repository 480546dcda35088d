#include "Kestrine/shell/KestrineTranslations.h"

#include "platform/core/Localization.h"

#include <QDir>

int installKestrineTranslations(const QLocale& locale)
{
    const QString folder = QStringLiteral(":/i18n");
    const int files = static_cast<int>(QDir(folder).entryList({QStringLiteral("*.qm")}, QDir::Files).size());
    const int loaded = platform::installTranslations(folder, locale);
    if (loaded >= files)
        return loaded;
    return platform::installTranslations(folder, QLocale(QLocale::English));
}
