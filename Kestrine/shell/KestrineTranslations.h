#pragma once

#include <QLocale>

// Installs the embedded texts for `locale`. English is the language every
// text exists in: it serves whenever the locale (the "C" locale included)
// lacks a translation. Main thread. Answers how many tables were loaded.
int installKestrineTranslations(const QLocale& locale = QLocale());
