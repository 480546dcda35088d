#pragma once

#include <QLocale>
#include <QString>

namespace platform {

// String tables are Qt Linguist contexts: the context is the table name and the
// source text is the key. The default table (an empty table name) is the
// context "Localizable". Translation files are compiled to .qm and embedded
// under ":/i18n" (see kestrine_add_translations in platform/core/Localization.cmake).

// The text of `key` in `table`. When no loaded translation has the key, answers
// `defaultText` if it is non-empty, else the key itself.
QString localizedString(const QString& key, const QString& table = {}, const QString& defaultText = {});

// Loads the .qm files found in `directory` (a resource path such as ":/i18n" or a
// folder). Files are named "<base>.qm" or "<base>_<locale>.qm" (no '_' inside
// <base>); for each base the best match for `locale` is loaded, falling back to
// "<base>.qm". Translators are also installed in the application when one exists.
// Loading the same directory again replaces what it loaded before.
// Call on the main thread. Answers how many files were loaded.
// localizedString itself may be called on any thread.
int installTranslations(const QString& directory = QStringLiteral(":/i18n"), const QLocale& locale = QLocale());

// Drops every translation loaded by installTranslations (tests).
void removeTranslations();

}  // namespace platform
