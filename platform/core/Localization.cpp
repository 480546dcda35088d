#include "platform/core/Localization.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTranslator>

#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace platform {
namespace {

const char* const DefaultContext = "Localizable";

struct Translations {
    std::shared_mutex mutex;
    // Per directory, so loading a directory again replaces its files.
    std::map<QString, std::vector<std::shared_ptr<QTranslator>>> byDirectory;
};

Translations& translations()
{
    static Translations* t = new Translations;
    return *t;
}

void uninstall(const std::vector<std::shared_ptr<QTranslator>>& list)
{
    if (QCoreApplication::instance()) {
        for (const auto& translator : list)
            QCoreApplication::removeTranslator(translator.get());
    }
}

}  // namespace

QString localizedString(const QString& key, const QString& table, const QString& defaultText)
{
    const QByteArray context = table.isEmpty() ? QByteArray(DefaultContext) : table.toUtf8();
    const QByteArray source = key.toUtf8();
    {
        auto& t = translations();
        std::shared_lock lock(t.mutex);
        for (const auto& [dir, list] : t.byDirectory) {
            for (const auto& translator : list) {
                const QString text = translator->translate(context.constData(), source.constData());
                if (!text.isNull())
                    return text;
            }
        }
    }
    return defaultText.isEmpty() ? key : defaultText;
}

int installTranslations(const QString& directory, const QLocale& locale)
{
    const QDir dir(directory);
    QSet<QString> bases;
    for (const QFileInfo& info : dir.entryInfoList({QStringLiteral("*.qm")}, QDir::Files, QDir::Name)) {
        const QString name = info.completeBaseName();
        bases.insert(name.section(QLatin1Char('_'), 0, 0));
    }
    QStringList sorted(bases.begin(), bases.end());
    sorted.sort();

    std::vector<std::shared_ptr<QTranslator>> loaded;
    for (const QString& base : sorted) {
        auto translator = std::make_shared<QTranslator>();
        if (translator->load(locale, base, QStringLiteral("_"), dir.path(), QStringLiteral(".qm")))
            loaded.push_back(std::move(translator));
    }

    auto& t = translations();
    std::unique_lock lock(t.mutex);
    auto& slot = t.byDirectory[dir.path()];
    uninstall(slot);
    slot = loaded;
    if (QCoreApplication::instance()) {
        for (const auto& translator : slot)
            QCoreApplication::installTranslator(translator.get());
    }
    return static_cast<int>(slot.size());
}

void removeTranslations()
{
    auto& t = translations();
    std::unique_lock lock(t.mutex);
    for (const auto& [dir, list] : t.byDirectory)
        uninstall(list);
    t.byDirectory.clear();
}

}  // namespace platform
